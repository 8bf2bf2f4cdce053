// The archive text: "LMAR", the id's length, the id, the plugin's bytes, in Base64.
#include "ara/archive_blob.h"

#include <gtest/gtest.h>

#include "core/base64.h"

namespace lm {
namespace {

// Builds Base64 from hand-made bytes, so the cases below can write headers that encodeArchiveBlob
// would never produce.
std::string base64Of(const std::vector<uint8_t>& bytes) { return base64Encode(bytes.data(), bytes.size()); }

TEST(ArchiveBlob, RoundTripsIdAndData) {
  const std::string text = encodeArchiveBlob("org.example.archive", {0, 1, 2, 255});
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(base64Decode(text, bytes));
  // The magic is followed by the id's length as four little-endian bytes: "org.example.archive"
  // has 19 characters, so 13 00 00 00.
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), std::string("LMAR\x13\0\0\0", 8));
  std::string id;
  std::vector<uint8_t> data;
  ASSERT_TRUE(decodeArchiveBlob(text, id, data));
  EXPECT_EQ(id, "org.example.archive");
  EXPECT_EQ(data, (std::vector<uint8_t>{0, 1, 2, 255}));
}

TEST(ArchiveBlob, DecodesOnlyWholeBlobs) {
  // A blob decodes only if its declared id length fits in the bytes left after the header, so 3
  // with two id bytes fails. dataSize is what remains after the id.
  struct Case {
    std::string name, text;
    bool decodes;
    std::string id;
    size_t dataSize;
  } cases[] = {
      {"eight bytes with an empty id", base64Of({'L', 'M', 'A', 'R', 0, 0, 0, 0}), true, "", 0},
      {"an id as long as the rest", base64Of({'L', 'M', 'A', 'R', 2, 0, 0, 0, 'a', 'b'}), true, "ab", 0},
      {"an id longer than the rest", base64Of({'L', 'M', 'A', 'R', 3, 0, 0, 0, 'a', 'b'}), false, "", 0},
      {"a length near 2^32", base64Of({'L', 'M', 'A', 'R', 255, 255, 255, 255, 'a'}), false, "", 0},
      {"seven bytes", base64Of({'L', 'M', 'A', 'R', 0, 0, 0}), false, "", 0},
      {"another magic", base64Of({'L', 'M', 'A', 'X', 0, 0, 0, 0}), false, "", 0},
      {"not Base64", "#not base64#", false, "", 0},
  };
  for (const Case& c : cases) {
    // A non-empty start shows that a successful decode really writes an empty id.
    std::string id = "unchanged";
    std::vector<uint8_t> data;
    EXPECT_EQ(decodeArchiveBlob(c.text, id, data), c.decodes) << c.name;
    // Failing cases check only the return value, not what id or data hold afterwards.
    if (!c.decodes) continue;
    EXPECT_EQ(id, c.id) << c.name;
    EXPECT_EQ(data.size(), c.dataSize) << c.name;
  }
}

}  // namespace
}  // namespace lm
