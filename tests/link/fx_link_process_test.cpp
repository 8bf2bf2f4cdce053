// "attachShm" and "detachShm" on the real server, with the test as the audio output server
// that creates the region; the chain is a gain of 0.5, our VST 3 or LV2 test plugin.
#include <gtest/gtest.h>

#include "core/fx_region.h"
#include "tests/link/half_gain_chain.h"
#include "tests/link/region_names.h"
#include "tests/plugins/lv2/lv2_test_support.h"
#include "tests/support/eventually.h"
#include "tests/support/host_process.h"

namespace lm::test {
namespace {

// The chain's gain is our VST 3 or our LV2 test plugin.
class FxLinkProcess : public HalfGainServer, public testing::WithParamInterface<HalfGain> {
 protected:
  HalfGain halfGain() const override { return GetParam(); }
  std::unique_ptr<FxRegion> createRegion(uint32_t channels, const std::string& name) {
    std::string error;
    auto region = FxRegion::create(name, channels, kFrames, 8, error);
    EXPECT_TRUE(region) << error;
    return region;
  }
  Json attach(const std::string& name) { return host->request(Json{{"cmd", "attachShm"}, {"name", name}}); }

};

TEST_P(FxLinkProcess, AttachedRegionsBlocksRunThroughTheChainUntilDetached) {
  const std::string name = uniqueRegionName();
  auto region = createRegion(2, name);
  EXPECT_EQ(attach(name).dump(), R"({"latency":0})");
  EXPECT_EQ(region->header->running.load(), 1u);  // by the reply: "play" may follow at once

  FxSlot slot = region->slot(0);
  *slot.position = 0;
  std::fill(slot.samples, slot.samples + 2 * kFrames, 0.5f);
  region->header->written.store(1, std::memory_order_release);
  region->post();
  ASSERT_TRUE(eventually([&] { return region->header->consumed.load() == 1; }));
  EXPECT_EQ(slot.samples[0], 0.25f);  // the gain of 0.5

  EXPECT_EQ(host->request(Json{{"cmd", "detachShm"}}).dump(), "{}");
  EXPECT_EQ(region->header->running.load(), 0u);  // the reply came after the loop ended
  EXPECT_EQ(host->request(Json{{"cmd", "detachShm"}}).dump(), "{}");  // nothing attached: still {}
}

TEST_P(FxLinkProcess, AFailedAttachLeavesNoLinkBehind) {
  const std::string name = uniqueRegionName();
  auto region = createRegion(2, name);
  ASSERT_EQ(attach(name).dump(), R"({"latency":0})");
  ASSERT_TRUE(eventually([&] { return region->header->running.load() == 1; }));

  EXPECT_EQ(errorOf(attach(uniqueRegionName())),
            "Cannot attach to the playback engine: shm_open: No such file or directory");
  EXPECT_EQ(region->header->running.load(), 0u);  // the old link was detached first

  const std::string quad = uniqueRegionName();
  auto other = createRegion(4, quad);
  EXPECT_EQ(errorOf(attach(quad)), "Channel count does not match prepare");
  EXPECT_EQ(other->header->running.load(), 0u);
}

TEST_P(FxLinkProcess, ShutdownDetachesTheLinkBeforeTheProcessEnds) {
  const std::string name = uniqueRegionName();
  auto region = createRegion(2, name);
  ASSERT_EQ(attach(name).dump(), R"({"latency":0})");
  ASSERT_TRUE(eventually([&] { return region->header->running.load() == 1; }));
  EXPECT_EQ(host->request(Json{{"cmd", "shutdown"}}).dump(), "{}");
  EXPECT_EQ(region->header->running.load(), 0u);
}

// The audio server cuts its region short under an attached host, to nothing or to its header
// alone, and then submits a block in a slot past the cut or detaches the link: the host must
// not die of the bus error. It stops the link, says why, and keeps answering; a new region
// attaches as before.
TEST_P(FxLinkProcess, ARegionCutShortStopsTheLinkAndTheHostKeepsAnswering) {
  struct Case {
    const char* what;
    off_t size;
    bool detach;  // else one more block is submitted
  };
  const Case cases[] = {
      {"cut to nothing, then a block submitted", 0, false},
      {"cut to its header, then a block submitted", off_t(kFxHeaderSize), false},
      {"cut to nothing, then detached", 0, true},
  };
  const Json failure{{"event", "fxLinkFailed"}, {"reason", "The playback engine cut the FX link's region short"}};
  for (const Case& c : cases) {
    const std::string name = uniqueRegionName();
    auto region = createRegion(2, name);
    ASSERT_EQ(attach(name).dump(), R"({"latency":0})") << c.what;
    // Blocks 0 to 6 go through: block 7's slot is the first one past the header's page.
    region->header->written.store(7, std::memory_order_release);
    region->post();
    ASSERT_TRUE(eventually([&] { return region->header->consumed.load() == 7; })) << c.what;
    ASSERT_TRUE(truncateRegion(name, c.size));
    if (c.detach) {
      ASSERT_EQ(host->request(Json{{"cmd", "detachShm"}}).dump(), "{}") << c.what;
    } else {
      region->header->written.store(8, std::memory_order_release);
      region->post();
      Frame frame;
      ASSERT_TRUE(host->readNext(frame)) << c.what << ": the host died";
      std::string error;
      host->events().push_back(Json::parse(std::string(frame.payload.begin(), frame.payload.end()), error));
    }
    ASSERT_EQ(host->events().size(), 1u) << c.what;
    EXPECT_EQ(host->events().front().dump(), failure.dump()) << c.what;
    host->events().clear();
    EXPECT_FALSE(host->request(Json{{"cmd", "hello"}}).has("error")) << c.what;
  }
  const std::string name = uniqueRegionName();
  auto region = createRegion(2, name);
  EXPECT_EQ(attach(name).dump(), R"({"latency":0})");
  EXPECT_EQ(region->header->running.load(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, FxLinkProcess,
    testing::Values(HalfGain{"VST3", testPluginId(lmtest::kGainClassId), gainSettings(0.5, 0)},
                    HalfGain{"LV2", kLv2Gain, lv2ControlState("urn:lm-test:lv2:gain", {{"gain", 0.5}, {"delay", 0}})}),
    [](const testing::TestParamInfo<HalfGain>& info) { return std::string(info.param.format); });

}  // namespace
}  // namespace lm::test
