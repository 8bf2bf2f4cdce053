#include "audio/output_capture.h"

#include <fcntl.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "audio/spsc_ring.h"
#include "core/write_all.h"

namespace lm {
namespace {

constexpr size_t kRingSamples = size_t(1) << 22;
constexpr size_t kChunkSamples = size_t(1) << 16;
constexpr auto kDrainInterval = std::chrono::milliseconds(5);

// Set once before the device thread exists, then only read.
SpscRing* gCaptureRing = nullptr;
std::atomic<uint64_t> gLostSamples{0};

[[noreturn]] void writeLoop(int fd) {
  std::vector<float> chunk(kChunkSamples);
  uint64_t reportedLost = 0;
  for (;;) {
    const size_t n = gCaptureRing->read(chunk.data(), chunk.size());
    if (n > 0 && !writeAll(fd, chunk.data(), n * sizeof(float)))
      std::fprintf(stderr, "audio: capture write failed: %s\n", std::strerror(errno));
    const uint64_t lost = gLostSamples.load(std::memory_order_relaxed);
    if (lost != reportedLost) {
      std::fprintf(stderr, "audio: capture lost %llu samples\n", static_cast<unsigned long long>(lost));
      reportedLost = lost;
    }
    if (n < chunk.size()) std::this_thread::sleep_for(kDrainInterval);
  }
}

}  // namespace

void startOutputCapture() {
  const char* path = std::getenv("LM_AUDIO_CAPTURE");
  if (!path || !*path) return;
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::fprintf(stderr, "audio: cannot capture to %s: %s\n", path, std::strerror(errno));
    return;
  }
  static SpscRing ring;
  ring.init(kRingSamples);
  gCaptureRing = &ring;
  std::thread(writeLoop, fd).detach();
}

void captureOutput(const float* samples, size_t count) {
  if (!gCaptureRing) return;
  const size_t taken = gCaptureRing->write(samples, count);
  if (taken < count) gLostSamples.fetch_add(count - taken, std::memory_order_relaxed);
}

}  // namespace lm
