/*
 * Checks base64 encoding, which pads with "=" to whole groups of four, and decoding, which accepts
 * missing or misplaced padding and CR/LF line breaks. Decoding fails on any other character
 * outside the standard alphabet, including space, tab, "-", "_" and non-ASCII bytes. It replaces
 * the contents of the caller's vector, and a single leftover character such as "T" yields no byte.
 * On failure the vector keeps the bytes decoded before the bad character.
 */
#include "core/base64.h"

#include <gtest/gtest.h>

namespace lm {
namespace {

std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

TEST(Base64, EncodesWithPadding) {
  const std::pair<std::string, std::string> cases[] = {
      {"Man", "TWFu"}, {"Ma", "TWE="}, {"M", "TQ=="}, {"", ""}, {"Many", "TWFueQ=="}};
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(base64Encode(reinterpret_cast<const uint8_t*>(plain.data()), plain.size()), encoded) << plain;
  }
}

TEST(Base64, DecodesTolerantly) {
  const std::pair<std::string, std::string> cases[] = {
      {"TWFu", "Man"}, {"TWE=", "Ma"}, {"TWE", "Ma"},        {"T=W=E", "Ma"},
      {"TW\r\nE=", "Ma"}, {"T", ""},   {"", ""},             {"TQ==", "M"},
  };
  for (const auto& [encoded, plain] : cases) {
    // The vector starts non-empty, so the checks show that decoding replaces its contents rather
    // than appending to them.
    std::vector<uint8_t> out{9, 9};
    EXPECT_TRUE(base64Decode(encoded, out)) << encoded;
    EXPECT_EQ(out, bytesOf(plain)) << encoded;
  }
}

TEST(Base64, RejectsCharactersOutsideTheAlphabet) {
  for (const std::string text : {"TW E=", "TW-E", "TW_E", "TW\tE", "TW\xc3\xa9"}) {
    std::vector<uint8_t> out;
    EXPECT_FALSE(base64Decode(text, out)) << text;
  }
  std::vector<uint8_t> out;
  EXPECT_FALSE(base64Decode("TWFu TWFu", out));
  EXPECT_EQ(out, bytesOf("Man")) << "keeps what came before the bad character";
}

TEST(Base64, RoundTripsEveryByteValue) {
  std::vector<uint8_t> bytes(256 * 3 + 1);
  // Multiplying by 7, an odd number, walks through every byte value modulo 256. The 769 bytes end
  // in a one-byte group, so the text is (769 + 2) / 3 * 4 = 1028 characters.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7);
  std::string text = base64Encode(bytes.data(), bytes.size());
  EXPECT_EQ(text.size(), (bytes.size() + 2) / 3 * 4);
  std::vector<uint8_t> decoded;
  ASSERT_TRUE(base64Decode(text, decoded));
  EXPECT_EQ(decoded, bytes);
}

}  // namespace
}  // namespace lm
