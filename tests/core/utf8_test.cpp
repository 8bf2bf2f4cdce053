// The one UTF-8 decoder and encoder: what each kind of malformed input decodes to, and how
// far it moves.
#include <gtest/gtest.h>

#include <vector>

#include "core/utf8.h"

namespace lm {
namespace {

std::vector<char32_t> decodeAll(const std::string& text) {
  std::vector<char32_t> codes;
  for (size_t at = 0; at < text.size();) codes.push_back(nextCodePoint(text, at));
  return codes;
}

TEST(Utf8, DecodesWellFormedTextAndReplacesEachMalformedSequenceOnce) {
  constexpr char32_t R = kReplacementCharacter;
  const struct {
    std::string text;
    std::vector<char32_t> codes;
  } cases[] = {
      {"A\x7f", {'A', 0x7F}},
      {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", {0xE9, 0x20AC, 0x1F600}},
      {"\xef\xbf\xbd\xf4\x8f\xbf\xbf", {0xFFFD, 0x10FFFF}},
      {"\x80\xbf", {R, R}},                 // continuation bytes without a lead
      {"\xc0\x80\xc1\xbf", {R, R, R, R}},   // leads that can only be overlong
      {"\xe0\x80\x80", {R}},                // overlong three-byte form
      {"\xf0\x80\x80\x80", {R}},            // overlong four-byte form
      {"\xed\xa0\x80\xed\xbf\xbf", {R, R}},  // surrogates
      {"\xf4\x90\x80\x80", {R}},            // past U+10FFFF
      {"\xf5\xff", {R, R}},                 // bytes that never start a sequence
      {"\xe9t\xe9", {R, 't', R}},           // Latin-1: a lead before ASCII stands alone
      {"\xf0\x9f\x98", {R}},                // cut short at the end
  };
  for (const auto& c : cases) EXPECT_EQ(decodeAll(c.text), c.codes) << c.text;
}

TEST(Utf8, EncodesEveryLength) {
  const std::pair<char32_t, std::string> cases[] = {
      {0, std::string(1, '\0')}, {0x7F, "\x7f"}, {0x80, "\xc2\x80"}, {0x7FF, "\xdf\xbf"},
      {0x800, "\xe0\xa0\x80"},   {0xD800, "\xed\xa0\x80"}, {0xFFFD, "\xef\xbf\xbd"},
      {0x10000, "\xf0\x90\x80\x80"}, {0x10FFFF, "\xf4\x8f\xbf\xbf"},
  };
  for (const auto& [code, bytes] : cases) {
    std::string out;
    appendUtf8(out, code);
    EXPECT_EQ(out, bytes) << std::hex << uint32_t(code);
  }
}

}  // namespace
}  // namespace lm
