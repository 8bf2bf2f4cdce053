// The realtime callback and the decoder loop allocate nothing once running: global operator
// new is counted while they work.
#include <gtest/gtest.h>

#include <atomic>

#include "audio/decoder.h"
#include "tests/audio/fx_link_fixture.h"
#include "tests/support/allocation_counter.h"

namespace lm::test {
namespace {

// Periods that take new mixer targets, prime, play, underrun, re-prime and hand over meters
// and the clock, with the output buffer and the ring already in place.
TEST_F(PlaybackTest, TheCallbackDoesNotAllocate) {
  start(2, 2, 4, 256);
  mix(R"({"gains":[1,1,0.5,1],"panL":[1,0,1,0],"panR":[0,1,0,1]})");
  std::vector<float> out(2 * 512);
  gAllocations = 0;
  for (int round = 0; round < 20; ++round) {
    feed(round % 5 == 4 ? 100 : 2048, ramp);  // every fifth round runs dry
    gCounting = true;
    for (int i = 0; i < 4; ++i) playback.render(out.data(), 512);
    gCounting = false;
    mix(round % 2 ? R"({"gains":[1,1,0.5,1],"panL":[1,0,1,0],"panR":[0,1,0,1]})"
                  : R"({"gains":[0.2,1,0.5,1],"panL":[1,0,1,1],"panR":[0,1,0,1]})");
    stream.metersReady.store(false);
    stream.clock.takeFresh();
  }
  EXPECT_GT(stream.xruns.load(), 0u);
  EXPECT_EQ(gAllocations.load(), 0u);
}

// Periods through the FX link that submit, play processed blocks with a latency dropped,
// play late blocks from their copies, run dry, end with the latency's tail, and give up on a
// host that stopped.
TEST_F(FxPlaybackTest, TheCallbackDoesNotAllocateThroughThePluginLink) {
  std::vector<float> out(2 * kFxPeriod);
  gAllocations = 0;
  for (bool hostStops : {false, true}) {
    startLinked();
    stream.reprimeFrames = 0;  // a dry round resumes with the next
    const uint32_t xruns = stream.xruns.load();
    for (int round = 0; round < 200; ++round) {
      if (round < 150 && round % 20 != 19) feed(kFxPeriod, ramp);  // now and then dry
      if (round == 150) stream.decoderDone.store(true);
      const bool hostTakesItsTurn = hostStops ? round < 20 : round % 7 != 3;
      if (hostTakesItsTurn) hostProcesses(100);
      gCounting = true;
      playback.render(out.data(), kFxPeriod);
      gCounting = false;
      stream.metersReady.store(false);
    }
    EXPECT_EQ(stream.state.load(), kEnded);
    EXPECT_EQ(stream.fx->stalled.load(), hostStops);
    EXPECT_GT(stream.xruns.load(), xruns);
  }
  EXPECT_EQ(gAllocations.load(), 0u);
}

// A decoder writing far more than the ring holds, so its loop both reads and waits.
TEST(DecoderLoop, DoesNotAllocateOnceRunning) {
  SpscRing ring;
  ring.init(4096);
  std::atomic<bool> done{false};
  std::string err;
  const size_t total = 4'000'000 / sizeof(float);
  auto decoder = Decoder::start({"/bin/sh", "-c", "exec head -c 4000000 /dev/zero"}, ring, done, err);
  ASSERT_TRUE(decoder) << err;
  std::vector<float> sink(1024);
  size_t read = 0;
  while (read < total / 10) read += ring.read(sink.data(), sink.size());
  gAllocations = 0;
  gCounting = true;
  while (read < total * 9 / 10) read += ring.read(sink.data(), sink.size());
  gCounting = false;
  EXPECT_EQ(gAllocations.load(), 0u);
  while (!done.load()) read += ring.read(sink.data(), sink.size());
  while (size_t n = ring.read(sink.data(), sink.size())) read += n;
  EXPECT_EQ(read, total);
  EXPECT_EQ(decoder->exitCode(), 0);
}

}  // namespace
}  // namespace lm::test
