// Plugins send messages from their audio thread to the host's main thread, so two threads may
// release one host object at once: every release must see its own count, or two of them see
// zero and both delete the object, or one reads the count of an object already deleted.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <thread>
#include <vector>

#include "pluginterfaces/vst/ivsthostapplication.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "plugins/vst3/vst3_host.h"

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

TEST(Vst3RefCount, AHostMessageReleasedOnTwoThreadsIsDeletedByExactlyOne) {
  Steinberg::FUnknownPtr<Steinberg::Vst::IHostApplication> host(hostContext());
  ASSERT_TRUE(host);
  std::vector<Steinberg::Vst::IMessage*> messages(kReleases);
  for (auto& message : messages) {
    message = Steinberg::Vst::allocateMessage(host);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->addRef(), 2u);  // one reference for each thread
  }
  messages[0]->setMessageID("Latency");
  EXPECT_STREQ(messages[0]->getMessageID(), "Latency");

  auto [left, leftOnOther] = releaseOnTwoThreads([&](int32 i) { return messages[i]->release(); });
  for (int32 i = 0; i < kReleases; ++i) {
    // One release leaves one reference, the other deletes the message.
    ASSERT_EQ(std::min(left[i], leftOnOther[i]), 0u) << "message " << i;
    ASSERT_EQ(std::max(left[i], leftOnOther[i]), 1u) << "message " << i;
  }
}

}  // namespace
}  // namespace lm::test
