// Control values between an LV2 UI and the audio side: the UI's changes arrive at the next
// apply inside the ports' ranges, only control inputs take them, and the UI is told each
// published value once, never an older value of an input it has just changed.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "plugins/lv2/lv2_ui_controls.h"

namespace lm::test {
namespace {

constexpr uint32_t kAudio = 0, kBounded = 1, kMeter = 2, kUnbounded = 3;

Lv2PortSet portSet() {
  Lv2PortSet set;
  set.ports = {{kAudio, Lv2PortKind::AudioIn, "in"},
               {kBounded, Lv2PortKind::ControlIn, "gain", false, 5, 0, 10},
               {kMeter, Lv2PortKind::ControlOut, "meter"},
               {kUnbounded, Lv2PortKind::ControlIn, "free", false, 0, -INFINITY, INFINITY}};
  return set;
}

// What the UI is told now, by port.
std::map<uint32_t, float> told(Lv2UiControls& controls) {
  std::map<uint32_t, float> values;
  controls.forEachChange([&](uint32_t port, float value) { values[port] = value; });
  return values;
}

using Told = std::map<uint32_t, float>;

TEST(Lv2UiControls, TheUisChangesReachOnlyControlInputsInsideTheirRanges) {
  const Lv2PortSet ports = portSet();
  Lv2UiControls controls(ports);
  std::vector<float> values = {0, 5, 0, 0};
  controls.write(kBounded, 20);          // above the range
  controls.write(kUnbounded, -1e6f);     // no range to keep to
  controls.write(kMeter, 3);             // an output
  controls.write(kAudio, 3);             // not a control
  controls.write(99, 3);                 // no such port
  controls.write(kUnbounded, NAN);       // no value
  controls.apply(values);
  EXPECT_EQ(values, (std::vector<float>{0, 10, 0, -1e6f}));
}

TEST(Lv2UiControls, TheUiIsToldEachPublishedValueOnceAndEverythingAgainWhenNew) {
  const Lv2PortSet ports = portSet();
  Lv2UiControls controls(ports);
  EXPECT_EQ(told(controls), (Told{{kBounded, 5}, {kMeter, 0}, {kUnbounded, 0}}));  // the defaults
  EXPECT_EQ(told(controls), Told{});
  controls.publish({0, 2, 0.5f, 0});  // a restored state and a meter
  EXPECT_EQ(told(controls), (Told{{kBounded, 2}, {kMeter, 0.5f}}));
  controls.forgetTold();
  EXPECT_EQ(told(controls), (Told{{kBounded, 2}, {kMeter, 0.5f}, {kUnbounded, 0}}));
}

TEST(Lv2UiControls, AnInputTheUiChangedIsNeverToldBackAnOlderValue) {
  const Lv2PortSet ports = portSet();
  Lv2UiControls controls(ports);
  told(controls);
  std::vector<float> values = {0, 5, 0.25f, 0};
  controls.write(kBounded, 7);
  controls.write(kBounded, 8);
  controls.publish(values);  // a run before the changes were applied
  EXPECT_EQ(told(controls), (Told{{kMeter, 0.25f}}));
  controls.apply(values);
  controls.publish(values);
  EXPECT_EQ(told(controls), Told{});  // the UI shows 8 already
  values[kBounded] = 3;  // then a state is restored
  controls.publish(values);
  EXPECT_EQ(told(controls), (Told{{kBounded, 3}}));
}

}  // namespace
}  // namespace lm::test
