// Plugins send messages from their audio thread to the host's main thread, so two threads may
// release one host object at once: every release must see its own count, or two of them see
// zero and both delete the object.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <thread>
#include <vector>

#include "pluginterfaces/base/funknown.h"

namespace lm::test {
namespace {

using Steinberg::int32;
using Steinberg::uint32;

constexpr int32 kReleases = 50000;

// Calls release(i) for every i below kReleases on two threads at once; what the calls
// returned, one list per thread.
template <typename Release>
std::array<std::vector<uint32>, 2> releaseOnTwoThreads(Release release) {
  std::array<std::vector<uint32>, 2> returned;
  std::atomic<int> started = 0;
  auto releaseAll = [&](std::vector<uint32>& out) {
    out.reserve(kReleases);
    ++started;
    while (started < 2) {
    }
    for (int32 i = 0; i < kReleases; ++i) out.push_back(release(i));
  };
  std::thread other(releaseAll, std::ref(returned[1]));
  releaseAll(returned[0]);
  other.join();
  return returned;
}

TEST(Vst3RefCount, ConcurrentReleasesOfOneCountEachSeeADifferentCount) {
  int32 count = 2 * kReleases;
  auto [seen, seenByOther] =
      releaseOnTwoThreads([&](int32) { return uint32(Steinberg::FUnknownPrivate::atomicAdd(count, -1)); });

  seen.insert(seen.end(), seenByOther.begin(), seenByOther.end());
  std::sort(seen.begin(), seen.end());
  std::vector<uint32> everyCountOnce(2 * kReleases);
  for (int32 i = 0; i < 2 * kReleases; ++i) everyCountOnce[i] = uint32(i);
  EXPECT_TRUE(seen == everyCountOnce);
  EXPECT_EQ(count, 0);
}

}  // namespace
}  // namespace lm::test
