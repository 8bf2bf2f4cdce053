// Running blocks through LV2 plugins allocates nothing: global operator new is counted while
// blocks go straight to the planes, through a mono fallback, through outputs of the
// instance's own, in pieces, and past a worker that has answered; taking a UI's control
// changes and publishing the values for it allocates nothing either.
#include <gtest/gtest.h>

#include "plugins/lv2/lv2_ui_controls.h"
#include "tests/plugins/lv2/lv2_test_support.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/eventually.h"

namespace lm::test {
namespace {

TEST(Lv2Allocation, SteadyProcessingAllocatesNothing) {
  struct Case {
    const char* what;
    std::string id;
    uint32_t channels;
    uint32_t frames;
  };
  const Case cases[] = {
      {"stereo on the planes", kLv2Gain, 2, kLv2Frames},
      {"stereo on a mono plane", kLv2Gain, 1, kLv2Frames},
      {"in place broken", kLv2InPlaceBroken, 1, kLv2Frames},
      {"in pieces", kLv2Gain, 2, 3 * 4096 + 7},
      {"past its worker", kLv2Stateful, 1, kLv2Frames},
  };
  for (const Case& c : cases) {
    std::string error;
    auto instance = createLv2Plugin(c.id, error);
    ASSERT_TRUE(instance) << error;
    ASSERT_TRUE(instance->prepare(kLv2Rate, c.frames, c.channels, c.channels, error)) << error;
    Planes planes = Planes::testSignal(c.channels, c.frames);
    // The worker's answer (on its own thread, which allocates) is in before counting starts.
    ASSERT_TRUE(eventually([&] {
      Planes block = Planes::testSignal(c.channels, c.frames);
      instance->process(block.data(), c.frames, -1);
      return c.id != kLv2Stateful || block[0][10] != Planes::testSignal(1, c.frames)[0][10];
    }));
    gAllocations = 0;
    gCounting = true;
    for (int block = 0; block < 50; ++block) instance->process(planes.data(), c.frames, -1);
    gCounting = false;
    EXPECT_EQ(gAllocations.load(), 0u) << c.what;
  }
}

TEST(Lv2Allocation, TakingTheUisChangesAndPublishingValuesAllocatesNothing) {
  Lv2PortSet ports;
  ports.ports = {{0, Lv2PortKind::ControlIn, "gain", false, 0, -1, 1}, {1, Lv2PortKind::ControlOut, "meter"}};
  Lv2UiControls controls(ports);
  std::vector<float> values(2);
  for (int change = 0; change < 100; ++change) controls.write(0, float(change) / 100);
  gAllocations = 0;
  gCounting = true;
  controls.apply(values);
  controls.publish(values);
  gCounting = false;
  EXPECT_EQ(gAllocations.load(), 0u);
  EXPECT_EQ(values[0], 0.99f);
}

}  // namespace
}  // namespace lm::test
