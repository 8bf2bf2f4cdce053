// The status clock as a function of the callback's record, the time of the report, the rate
// and the latency.
#include "audio/stream_clock.h"

#include <gtest/gtest.h>

namespace lm {
namespace {

constexpr int64_t kSecond = 1000000000;

TEST(StreamClock, CarriesTheRecordOnByTheTimeSinceLessTheLatency) {
  struct Case {
    const char* name;
    ClockRecord record;
    int64_t sinceRecord;  // nanoseconds from the record to the report
    uint32_t latency;
    double frames;  // the clock in frames at 48 kHz
  } cases[] = {
      {"5 ms after a full period", {48000, 0, kSecond, true}, 5000000, 1536, 48000 + 240 - 1536},
      {"a period that fell short is not carried on", {48000, 0, kSecond, false}, 5000000, 1536, 48000 - 1536},
      {"at most four latencies on", {48000, 0, kSecond, true}, kSecond, 1536, 48000 + 4 * 1536 - 1536},
      {"an unknown latency bounds it at 2048 frames", {48000, 0, kSecond, true}, kSecond, 0, 48000 + 2048},
      {"a report before the record is not carried back", {48000, 0, kSecond, true}, -5000000, 1536, 48000 - 1536},
      {"a record without a time is not carried on", {48000, 0, 0, true}, 5000000, 1536, 48000 - 1536},
      {"never before the stream's first frame", {1000, 900, kSecond, true}, 0, 1536, 900},
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(clockSeconds(c.record, c.record.when + c.sinceRecord, 48000, c.latency), c.frames / 48000) << c.name;
}

}  // namespace
}  // namespace lm
