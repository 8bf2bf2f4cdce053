// Audio Unit ids: four-byte codes in, the registry's codes out.
#include <gtest/gtest.h>

#include "plugins/au/au_id.h"
#include "tests/plugins/au/fake_au_platform.h"

namespace lm::test {
namespace {

// An id is "au:" then type, subtype and manufacturer of exactly four bytes each. Spaces and bytes
// above 0x7F count as bytes. The flags and mask always come out zero.
TEST(AUId, ParsesExactlyFourBytesPerCode) {
  struct Case {
    std::string id;
    bool valid;
    uint32_t type = 0, subtype = 0, manufacturer = 0;
  };
  // "ap:l" is four bytes and valid. "appl:" is five, because the manufacturer takes everything
  // after the second colon.
  const std::vector<Case> cases = {
      {"au:aufx:dely:appl", true, fourCC("aufx"), fourCC("dely"), fourCC("appl")},
      {"au:aumf:a b :Acme", true, fourCC("aumf"), fourCC("a b "), fourCC("Acme")},
      {"au:aufx:dely:\xA9Zap", true, fourCC("aufx"), fourCC("dely"), fourCC("\xA9Zap")},
      // The manufacturer is all that follows the second colon, colons included.
      {"au:aufx:dely:ap:l", true, fourCC("aufx"), fourCC("dely"), fourCC("ap:l")},
      {"au:aufx:dely:appl:", false},
      {"au:aufx:dly:appl", false},
      {"au:aufx:delay:appl", false},
      {"au:auf:dely:appl", false},
      {"au:aufx:dely:apple", false},
      {"au:aufx:delyappl", false},
      {"au::dely:appl", false},
      {"au:aufx:dely:", false},
      {"au:", false},
      {"aufx:dely:appl", false},
      {"", false},
  };
  for (const Case& c : cases) {
    AudioComponentDescription description;
    ASSERT_EQ(parseAUId(c.id, description), c.valid) << c.id;
    if (!c.valid) continue;
    EXPECT_EQ(description.componentType, c.type) << c.id;
    EXPECT_EQ(description.componentSubType, c.subtype) << c.id;
    EXPECT_EQ(description.componentManufacturer, c.manufacturer) << c.id;
    EXPECT_EQ(description.componentFlags, 0u) << c.id;
    EXPECT_EQ(description.componentFlagsMask, 0u) << c.id;
  }
}

// auIdText writes each code from its high byte down and stops at the first zero byte. 0x61620000
// gives "ab", and 0x61006263 gives "a" even though bytes follow the zero. A zero manufacturer
// writes nothing, and parseAUId refuses the result.
TEST(AUId, ComponentIdsWriteEachCodeUpToItsFirstZeroByte) {
  struct Case {
    uint32_t type, subtype, manufacturer;
    std::string id;
  };
  const std::vector<Case> cases = {
      {fourCC("aufx"), fourCC("dely"), fourCC("appl"), "au:aufx:dely:appl"},
      {fourCC("aufx"), 0x61620000, fourCC("appl"), "au:aufx:ab:appl"},
      {fourCC("aufx"), 0x61006263, fourCC("appl"), "au:aufx:a:appl"},
      {fourCC("aufx"), fourCC("dely"), 0, "au:aufx:dely:"},
  };
  for (const Case& c : cases) {
    AudioComponentDescription description{c.type, c.subtype, c.manufacturer};
    EXPECT_EQ(auIdText(description), c.id);
  }
}

// A full round trip: text made from the codes parses back to the same codes.
TEST(AUId, ComponentIdsParseBackToTheirCodes) {
  AudioComponentDescription description{fourCC("aumf"), fourCC("Shft"), fourCC("Demo")};
  AudioComponentDescription parsed;
  ASSERT_TRUE(parseAUId(auIdText(description), parsed));
  EXPECT_EQ(auIdText(parsed), "au:aumf:Shft:Demo");
}

}  // namespace
}  // namespace lm::test
