// "attachShm" and "detachShm" on the real server, with the test as the audio output server
// that creates the region.
#include <gtest/gtest.h>

#include "core/fx_region.h"
#include "tests/link/region_names.h"
#include "tests/support/eventually.h"
#include "tests/support/host_process.h"
#include "tests/support/test_effects.h"

namespace lm::test {
namespace {

constexpr uint32_t kFrames = 64;

class FxLinkProcess : public testing::Test {
 protected:
  void SetUp() override {
    host = startHost();
    ASSERT_TRUE(host);
    prepare(2);
    Json inserts = Json::makeArray();
    inserts.push(Json{{"slotId", "s"},
                      {"pluginId", testPluginId(lmtest::kGainClassId)},
                      {"state", gainSettings(0.5, 0)}});
    Json channels = Json::makeArray();
    channels.push(0).push(1);
    Json chain = host->request(Json{{"cmd", "setChain"}, {"channel", 0}, {"channels", channels}, {"inserts", inserts}});
    ASSERT_TRUE(chain["inserts"].array().at(0)["ok"].boolVal) << chain.dump();
  }
  void prepare(uint32_t channels) {
    Json reply = host->request(
        Json{{"cmd", "prepare"}, {"sampleRate", 48000}, {"maxFrames", kFrames}, {"channels", channels}});
    ASSERT_FALSE(reply.has("error")) << reply.dump();
  }
  std::unique_ptr<FxRegion> createRegion(uint32_t channels, const std::string& name) {
    std::string error;
    auto region = FxRegion::create(name, channels, kFrames, 8, error);
    EXPECT_TRUE(region) << error;
    return region;
  }
  Json attach(const std::string& name) { return host->request(Json{{"cmd", "attachShm"}, {"name", name}}); }

  std::unique_ptr<HostClient> host;
};

TEST_F(FxLinkProcess, AttachedRegionsBlocksRunThroughTheChainUntilDetached) {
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

TEST_F(FxLinkProcess, AFailedAttachLeavesNoLinkBehind) {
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

TEST_F(FxLinkProcess, ShutdownDetachesTheLinkBeforeTheProcessEnds) {
  const std::string name = uniqueRegionName();
  auto region = createRegion(2, name);
  ASSERT_EQ(attach(name).dump(), R"({"latency":0})");
  ASSERT_TRUE(eventually([&] { return region->header->running.load() == 1; }));
  EXPECT_EQ(host->request(Json{{"cmd", "shutdown"}}).dump(), "{}");
  EXPECT_EQ(region->header->running.load(), 0u);
}

}  // namespace
}  // namespace lm::test
