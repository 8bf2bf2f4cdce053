// Rendering through an Audio Unit allocates nothing: global operator new is counted while
// blocks run through instances that reorder, convert and lend their input buffers.
#include <gtest/gtest.h>

#include "tests/plugins/au/fake_au_platform.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/planes.h"

namespace lm::test {
namespace {

class AUAllocation : public FakeUnitTest {};

TEST_F(AUAllocation, SteadyRenderingAllocatesNothing) {
  struct Case {
    const char* what;
    FakeBusRule rule;
    ChannelRequest request;
    bool pullsIntoOwnBuffers;
  };
  const std::vector<Case> cases = {
      {"a 7.1 layout reordered both ways", acceptsLayoutTag(0x800008), {8, 8, "7.1"}, false},
      {"mono to six channels", acceptsChannels(1, 6), {1, 6}, true},
      {"mono on a stereo-only unit", acceptsChannels(2, 2), {1, 1}, false},
  };
  for (const Case& c : cases) {
    unit.pullsIntoOwnBuffers = c.pullsIntoOwnBuffers;
    unit.renders = 0;
    std::unique_ptr<AUInstance> instance = instanceWith(c.rule);
    std::string error;
    ASSERT_TRUE(prepareFor(*instance, c.request, 512, error)) << error;
    Planes planes = Planes::testSignal(8, 512);
    gAllocations = 0;
    gCounting = true;
    for (int block = 0; block < 50; ++block) instance->process(planes.data(), block % 2 ? 512 : 100, -1);
    gCounting = false;
    EXPECT_EQ(gAllocations.load(), 0u) << c.what;
    EXPECT_EQ(unit.renders, 50u) << c.what;
  }
}

}  // namespace
}  // namespace lm::test
