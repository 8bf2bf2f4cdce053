// The stereo split and join run vectorised code chosen by the CPU: every length around the
// vector widths, and blocks that do not start on a vector boundary, must come out exact.
#include <gtest/gtest.h>

#include <numeric>

#include "engine/interleave.h"

namespace lm {
namespace {

TEST(StereoInterleave, SplitsAndJoinsEveryLengthAndOffset) {
  for (uint32_t frames : {0u, 1u, 7u, 8u, 15u, 16u, 17u, 31u, 32u, 33u, 511u, 512u, 1000u}) {
    for (size_t offset : {0u, 1u, 3u}) {  // floats into the buffers: unaligned starts
      SCOPED_TRACE(std::to_string(frames) + " frames at offset " + std::to_string(offset));
      std::vector<float> block(offset + 2 * frames + 1, -1.0f);
      std::iota(block.begin() + ptrdiff_t(offset), block.end() - 1, 0.0f);
      std::vector<float> left(offset + frames + 1, -1.0f), right(offset + frames + 1, -1.0f);

      deinterleaveStereo(block.data() + offset, left.data() + offset, right.data() + offset, frames);
      for (uint32_t j = 0; j < frames; ++j) {
        ASSERT_EQ(left[offset + j], float(2 * j));
        ASSERT_EQ(right[offset + j], float(2 * j + 1));
      }
      EXPECT_EQ(left.back(), -1.0f) << "wrote past the left plane";
      EXPECT_EQ(right.back(), -1.0f) << "wrote past the right plane";

      std::vector<float> joined(block.size(), -1.0f);
      interleaveStereo(joined.data() + offset, left.data() + offset, right.data() + offset, frames);
      EXPECT_TRUE(std::equal(joined.begin() + ptrdiff_t(offset), joined.end() - 1, block.begin() + ptrdiff_t(offset)));
      EXPECT_EQ(joined.back(), -1.0f) << "wrote past the block";
    }
  }
}

}  // namespace
}  // namespace lm
