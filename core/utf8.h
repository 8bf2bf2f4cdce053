#pragma once
// UTF-8 as the process reads and writes it. Text from outside (requests, file names, strings
// from plugins) may hold any bytes; these are the one decoder and encoder that the JSON codec
// and the plugin formats share, so malformed input is treated alike everywhere.

#include <cstddef>
#include <string>
#include <string_view>

namespace lm {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// [any thread] The code point that starts at text[at], with `at` moved past it; `at` must be
// below text.size(). A malformed sequence gives U+FFFD: a byte that cannot start one, a lead
// byte not followed by all the continuation bytes it announces (only those present are
// consumed), an overlong form, a surrogate (U+D800 to U+DFFF) or a value past U+10FFFF (the
// whole sequence is consumed).
char32_t nextCodePoint(std::string_view text, size_t& at);

// [any thread] Appends `code` as 1 to 4 bytes. A surrogate is written in the three-byte form of
// any code below U+10000: malformed UTF-8, which nextCodePoint reads as U+FFFD.
void appendUtf8(std::string& out, char32_t code);

}  // namespace lm
