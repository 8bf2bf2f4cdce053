// The stereo split and join run vectorised code chosen by the CPU and by where the block starts
// within a cache line: every length around the vector widths, at every start, must come out
// exact and touch nothing outside the block and the planes.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "engine/aligned_plane.h"
#include "engine/interleave.h"

namespace lm {
namespace {

bool untouched(AlignedPlane::const_iterator from, AlignedPlane::const_iterator to) {
  return std::all_of(from, to, [](float v) { return v == -1.0f; });
}

TEST(StereoInterleave, SplitsAndJoinsEveryLengthAndStart) {
  // Starts in floats after a cache line: 16-byte steps (how blocks arrive) and odd ones.
  for (uint32_t frames : {0u, 1u, 7u, 8u, 15u, 16u, 17u, 31u, 32u, 33u, 511u, 512u, 1000u}) {
    for (size_t offset : {0u, 1u, 3u, 4u, 8u, 12u, 20u}) {
      SCOPED_TRACE(std::to_string(frames) + " frames at offset " + std::to_string(offset));
      const ptrdiff_t guard = 16;  // floats around every buffer that must stay untouched
      const ptrdiff_t start = guard + ptrdiff_t(offset);
      AlignedPlane block(size_t(start + 2 * frames + guard), -1.0f);
      std::iota(block.begin() + start, block.end() - guard, 0.0f);
      AlignedPlane left(size_t(start + frames + guard), -1.0f), right = left;

      deinterleaveStereo(block.data() + start, left.data() + start, right.data() + start, frames);
      for (uint32_t j = 0; j < frames; ++j) {
        ASSERT_EQ(left[start + j], float(2 * j));
        ASSERT_EQ(right[start + j], float(2 * j + 1));
      }
      for (const AlignedPlane* plane : {&left, &right}) {
        EXPECT_TRUE(untouched(plane->begin(), plane->begin() + start)) << "wrote before a plane";
        EXPECT_TRUE(untouched(plane->end() - guard, plane->end())) << "wrote past a plane";
      }

      AlignedPlane joined(block.size(), -1.0f);
      interleaveStereo(joined.data() + start, left.data() + start, right.data() + start, frames);
      EXPECT_TRUE(std::equal(joined.begin() + start, joined.end() - guard, block.begin() + start));
      EXPECT_TRUE(untouched(joined.begin(), joined.begin() + start)) << "wrote before the block";
      EXPECT_TRUE(untouched(joined.end() - guard, joined.end())) << "wrote past the block";
    }
  }
}

}  // namespace
}  // namespace lm
