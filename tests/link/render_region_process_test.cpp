// "attachRenderShm" on the real server, with the test as the client that creates the render
// region: blocks come back processed in place, and a region or client that breaks the rules
// is refused or ends the render with its reason while the server keeps answering.
#include <gtest/gtest.h>

#include "core/fx_region.h"
#include "tests/link/half_gain_chain.h"
#include "tests/link/region_names.h"
#include "tests/support/eventually.h"
#include "tests/support/host_process.h"

namespace lm::test {
namespace {

constexpr uint32_t kSlots = 8;

class RenderRegionProcess : public HalfGainServer {
 protected:
  std::unique_ptr<FxRegion> createRegion(const std::string& name, uint32_t channels = 2,
                                         RegionKind kind = RegionKind::kRender) {
    std::string error;
    auto region = FxRegion::create(name, channels, kFrames, kSlots, error, kind);
    EXPECT_TRUE(region) << error;
    return region;
  }
  Json attach(const std::string& name) { return host->request(Json{{"cmd", "attachRenderShm"}, {"name", name}}); }
  // Fills blocks [from, to) with 0.5 at their frame positions and submits them as one.
  static void submit(FxRegion& region, uint64_t from, uint64_t to, uint32_t frames = 0) {
    for (uint64_t block = from; block < to; ++block) {
      FxSlot slot = region.slot(block);
      *slot.position = double(block * kFrames);
      *slot.frames = frames;
      std::fill(slot.samples, slot.samples + 2 * kFrames, 0.5f);
    }
    region.header->written.store(to, std::memory_order_release);
    region.post();
  }
  // The next event, read from the pipe: the server sends it on its own.
  Json nextEvent() {
    Frame frame;
    while (host->readNext(frame)) {
      if (frame.kind != kFrameEvent) continue;
      std::string error;
      return Json::parse(std::string(frame.payload.begin(), frame.payload.end()), error);
    }
    return Json{{"event", "<the server died>"}};
  }

};

TEST_F(RenderRegionProcess, BlocksComeBackProcessedInPlaceWithAReplyEach) {
  const std::string name = uniqueRegionName();
  auto region = createRegion(name);
  EXPECT_EQ(attach(name).dump(), R"({"latency":0})");
  EXPECT_EQ(region->header->running.load(), 1u);

  // More blocks than slots, a ring's worth in flight at a time; the last one short.
  for (uint64_t done = 0; done < 3 * kSlots; done += kSlots) {
    submit(*region, done, done + kSlots - 1);
    submit(*region, done + kSlots - 1, done + kSlots, done + kSlots == 3 * kSlots ? 5 : 0);
    for (uint64_t block = done; block < done + kSlots; ++block) {
      while (region->header->consumed.load(std::memory_order_acquire) <= block) ASSERT_TRUE(region->waitReply(60000));
      const FxSlot slot = region->slot(block);
      const uint32_t frames = block == 3 * kSlots - 1 ? 5 : kFrames;
      EXPECT_EQ(slot.samples[2 * frames - 1], 0.25f) << block;  // the gain of 0.5
      if (frames < kFrames) {
        EXPECT_EQ(slot.samples[2 * frames], 0.5f) << "past a short block's end";
      }
    }
  }
  // The client ends the render through the region; the server lets it go at its next attach.
  region->header->stop.store(1);
  region->post();
  ASSERT_TRUE(eventually([&] { return region->header->running.load() == 0; }));
  EXPECT_FALSE(host->request(Json{{"cmd", "hello"}}).has("error"));
  EXPECT_TRUE(host->events().empty());
}

TEST_F(RenderRegionProcess, RegionsThatDoNotFitAreRefused) {
  const std::string link = uniqueRegionName();
  auto linkRegion = createRegion(link, 2, RegionKind::kLink);  // no reply semaphore
  EXPECT_EQ(errorOf(attach(link)), "Cannot attach the render region: sem_open: No such file or directory");

  const std::string scribbled = uniqueRegionName();
  auto region = createRegion(scribbled);
  region->header->slots = 1u << 30;  // more slots than the region holds
  EXPECT_EQ(errorOf(attach(scribbled)), "Cannot attach the render region: shared region has the wrong layout");

  const std::string quad = uniqueRegionName();
  auto wide = createRegion(quad, 4);
  EXPECT_EQ(errorOf(attach(quad)), "Channel count does not match prepare");
  EXPECT_EQ(wide->header->running.load(), 0u);

  EXPECT_EQ(errorOf(attach(uniqueRegionName())), "Cannot attach the render region: shm_open: No such file or directory");
}

// A client that breaks the region mid-render: the render ends with the reason as an event,
// `running` falls and the reply semaphore is posted so a waiting client wakes; the server
// keeps answering and attaches a new region as before.
TEST_F(RenderRegionProcess, AClientThatBreaksTheRegionEndsTheRenderWithItsReason) {
  struct Case {
    const char* what;
    std::function<void(FxRegion& region, const std::string& name)> breakIt;
    const char* reason;
  };
  const Case cases[] = {
      {"more blocks written than the ring holds",
       [](FxRegion& region, const std::string&) { submit(region, 2, 3 + kSlots); },
       "The client submitted more blocks than the render region holds"},
      {"a garbage count far ahead",
       [](FxRegion& region, const std::string&) {
         region.header->written.store(~uint64_t{0});
         region.post();
       },
       "The client submitted more blocks than the render region holds"},
      {"the count going backwards",
       [](FxRegion& region, const std::string&) {
         region.header->written.store(1);
         region.post();
       },
       "The client's count of submitted blocks went backwards"},
      {"a block longer than the region's",
       [](FxRegion& region, const std::string&) { submit(region, 2, 3, kFrames + 1); },
       "The client submitted a block longer than the render region's blocks"},
      {"the region cut to nothing",
       [](FxRegion& region, const std::string& name) {
         ASSERT_TRUE(truncateRegion(name, 0));
         region.post();
       },
       "The client cut the render region short"},
      {"the region cut to its header, then a block past its page",
       [](FxRegion& region, const std::string& name) {
         // Blocks up to 6 lie in the header's page, which stays whole; block 7's slot is past it.
         submit(region, 2, 7);
         ASSERT_TRUE(eventually([&] { return region.header->consumed.load() == 7; }));
         ASSERT_TRUE(truncateRegion(name, off_t(kFxHeaderSize)));
         // Writing the slot here would fault this side's mapping first: only the count goes.
         region.header->written.store(8, std::memory_order_release);
         region.post();
       },
       "The client cut the render region short"},
  };
  for (const Case& c : cases) {
    const std::string name = uniqueRegionName();
    auto region = createRegion(name);
    ASSERT_EQ(attach(name).dump(), R"({"latency":0})") << c.what;
    submit(*region, 0, 2);
    ASSERT_TRUE(eventually([&] { return region->header->consumed.load() == 2; })) << c.what;
    c.breakIt(*region, name);
    EXPECT_EQ(nextEvent().dump(), Json({{"event", "renderRegionFailed"}, {"reason", c.reason}}).dump()) << c.what;
    // A region cut short reads as zeros here too: only a whole one tells what the server left.
    if (!std::string(c.reason).ends_with("short")) {
      EXPECT_EQ(region->header->running.load(), 0u) << c.what;
      EXPECT_EQ(region->header->consumed.load(), 2u) << c.what;
      EXPECT_TRUE(region->waitReply(60000)) << c.what;  // posted as the render ended
    }
    EXPECT_FALSE(host->request(Json{{"cmd", "hello"}}).has("error")) << c.what;
  }
  const std::string name = uniqueRegionName();
  auto region = createRegion(name);
  EXPECT_EQ(attach(name).dump(), R"({"latency":0})");
  submit(*region, 0, 1);
  ASSERT_TRUE(eventually([&] { return region->header->consumed.load() == 1; }));
}

TEST_F(RenderRegionProcess, ANewAttachOrShutdownLetsTheRegionGo) {
  const std::string first = uniqueRegionName(), second = uniqueRegionName();
  auto one = createRegion(first), two = createRegion(second);
  ASSERT_EQ(attach(first).dump(), R"({"latency":0})");
  ASSERT_EQ(attach(second).dump(), R"({"latency":0})");
  EXPECT_EQ(one->header->running.load(), 0u);  // replaced before the reply
  EXPECT_EQ(two->header->running.load(), 1u);
  EXPECT_EQ(host->request(Json{{"cmd", "shutdown"}}).dump(), "{}");
  EXPECT_EQ(two->header->running.load(), 0u);
}

}  // namespace
}  // namespace lm::test
