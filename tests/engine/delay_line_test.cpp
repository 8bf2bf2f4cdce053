/*
 * Checks DelayLine against hand-traced ramps: a sample comes back a fixed length later even when
 * runs wrap within and between calls, length 0 passes samples through, setting the same length
 * keeps the contents while a new length starts from zeros, and clear zeroes without resizing. The
 * last test checks that MultiDelay sizes its line count from setLength and runs only as many
 * planes as it has lines.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "engine/delay_line.h"

namespace lm {
namespace {

// Consecutive values from `first`, so ramp(3, 1.0f) is {1, 2, 3} and each sample's position shows
// where it came from.
std::vector<float> ramp(size_t n, float first) {
  std::vector<float> samples(n);
  std::iota(samples.begin(), samples.end(), first);
  return samples;
}

TEST(DelayLine, ReturnsEverySampleLengthSamplesLaterAcrossCalls) {
  DelayLine line;
  line.setLength(3);
  std::vector<float> out;
  for (float first : {1.0f, 3.0f, 5.0f, 7.0f}) {  // runs of 2 wrap inside and between calls
    std::vector<float> chunk = ramp(2, first);
    line.run(chunk.data(), 2);
    out.insert(out.end(), chunk.begin(), chunk.end());
  }
  // Length 3 puts three zeros first, then the inputs 1 to 5 in order, each three samples late.
  EXPECT_EQ(out, (std::vector<float>{0, 0, 0, 1, 2, 3, 4, 5}));

  std::vector<float> longRun = ramp(7, 9.0f);  // longer than the line
  line.run(longRun.data(), 7);
  // The line still holds 6, 7 and 8 from the earlier calls, so these come out first, then 9 to 12;
  // samples 13 to 15 stay in the line.
  EXPECT_EQ(longRun, (std::vector<float>{6, 7, 8, 9, 10, 11, 12}));
}

TEST(DelayLine, LengthZeroPassesSamplesThrough) {
  DelayLine line;
  std::vector<float> samples = ramp(4, 1.0f);
  line.run(samples.data(), 4);
  EXPECT_EQ(samples, ramp(4, 1.0f));
}

TEST(DelayLine, SameLengthKeepsContentsNewLengthRestartsAsZeros) {
  DelayLine line;
  line.setLength(2);
  std::vector<float> in = ramp(3, 1.0f);
  line.run(in.data(), 3);  // holds 2, 3

  line.setLength(2);
  std::vector<float> kept(2, 0.0f);
  line.run(kept.data(), 2);
  EXPECT_EQ(kept, (std::vector<float>{2, 3}));

  // A length different from the current one throws the held 2 and 3 away, so only zeros come out.
  line.setLength(3);
  std::vector<float> fresh(3, 0.0f);
  line.run(fresh.data(), 3);
  EXPECT_EQ(fresh, (std::vector<float>{0, 0, 0}));
  EXPECT_EQ(line.buf.size(), 3u);
}

TEST(DelayLine, ClearZerosWithoutChangingLength) {
  DelayLine line;
  line.setLength(2);
  std::vector<float> in = ramp(3, 1.0f);
  line.run(in.data(), 3);
  line.clear();
  EXPECT_EQ(line.buf, (std::vector<float>{0, 0}));
  EXPECT_EQ(line.pos, 0u);
}

TEST(MultiDelay, SetLengthResizesTheLinesAndRunsEachOverItsPlane) {
  MultiDelay delay;
  delay.setLength(1, 3);
  ASSERT_EQ(delay.lines.size(), 3u);
  delay.setLength(1, 2);
  ASSERT_EQ(delay.lines.size(), 2u);
  std::vector<float> a = {1, 2}, b = {3, 4}, untouched = {5, 6};
  float* planes[] = {a.data(), b.data(), untouched.data()};
  delay.run(planes, 2);
  // Each of the two lines is one sample long, so a plane's first output is zero and its second is
  // its first input.
  EXPECT_EQ(a, (std::vector<float>{0, 1}));
  EXPECT_EQ(b, (std::vector<float>{0, 3}));
  EXPECT_EQ(untouched, (std::vector<float>{5, 6}));
}

}  // namespace
}  // namespace lm
