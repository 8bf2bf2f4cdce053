// Starting a stream: the priming thresholds "play" sets, and that a stream reaches them.
#include "audio/stream.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/audio/playback_fixture.h"

namespace lm::test {
namespace {

// The prebuffer asked for, bounded to what the ring holds (4 s or somewhat more) so that the
// stream still starts; after an underrun it waits for 0.15 s.
TEST_F(PlaybackTest, StartingAStreamSetsThePrimingThresholds) {
  struct Case {
    double prebufferMs;
    uint32_t channels;
    uint64_t asked;  // frames at 48 kHz
  } cases[] = {
      {6000, 2, 288000}, {100, 2, 4800}, {6000, 1, 288000}, {6000, 3, 288000}, {1e300, 2, uint64_t(1) << 62},
  };
  prepareDevice(2);
  stream.ring.init(1);  // sized afresh for the first stream: 262144 stereo frames
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.prebufferMs << " ms of " << c.channels << " channels");
    StreamRequest request;
    request.argv = {"/bin/sleep", "1000"};  // writes nothing: the test feeds the ring
    request.channels = c.channels;
    request.lanes = c.channels;
    request.prebufferMs = c.prebufferMs;
    std::string err;
    ASSERT_TRUE(stream.start(request, link, err)) << err;
    EXPECT_EQ(stream.prebufferFrames, std::min<uint64_t>(c.asked, stream.ring.capacity() / c.channels));
    EXPECT_EQ(stream.reprimeFrames, 7200u);

    fed = 0;
    feed(uint32_t(stream.prebufferFrames) - 1, ramp);
    period(128);
    EXPECT_EQ(stream.state.load(), kPriming);
    feed(1, ramp);
    period(128);
    EXPECT_EQ(stream.state.load(), kRunning);
  }
}

}  // namespace
}  // namespace lm::test
