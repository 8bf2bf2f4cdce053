/*
 * Copies the samples the audio callback produces into a file without blocking the callback.
 * capture() pushes them into a single-producer ring and counts what does not fit, and a detached
 * writer thread drains the ring in chunks to the file as raw floats, reporting the running total
 * of lost samples. fromEnvironment() builds the object and starts the writer.
 */
#include "audio/output_capture.h"

#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "core/write_all.h"

namespace lm {
namespace {

// 4,194,304 samples, or 2,097,152 stereo frames, is how far the writer may fall behind before
// samples are dropped.
constexpr size_t kRingSamples = size_t(1) << 22;
constexpr size_t kChunkSamples = size_t(1) << 16;
constexpr auto kDrainInterval = std::chrono::milliseconds(5);

}  // namespace

OutputCapture::OutputCapture() { ring_.init(kRingSamples); }

std::unique_ptr<OutputCapture> OutputCapture::fromEnvironment() {
  const char* path = std::getenv("LM_AUDIO_CAPTURE");
  if (!path || !*path) return nullptr;
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::fprintf(stderr, "audio: cannot capture to %s: %s\n", path, std::strerror(errno));
    return nullptr;
  }
  std::unique_ptr<OutputCapture> capture(new OutputCapture());
  // The writer holds a raw pointer and its loop never returns, so the returned object must never
  // be destroyed.
  std::thread([self = capture.get(), fd] { self->writeLoop(fd); }).detach();
  return capture;
}

void OutputCapture::writeLoop(int fd) {
  std::vector<float> chunk(kChunkSamples);
  uint64_t reportedLost = 0;
  for (;;) {
    // A full chunk means more may be waiting, so the loop reads again at once; a short one sleeps
    // kDrainInterval.
    const size_t n = ring_.read(chunk.data(), chunk.size());
    if (n > 0 && !writeAll(fd, chunk.data(), n * sizeof(float)))
      std::fprintf(stderr, "audio: capture write failed: %s\n", std::strerror(errno));
    // Only a change in the cumulative count is printed, so each loss is reported once.
    const uint64_t lost = lostSamples_.load(std::memory_order_relaxed);
    if (lost != reportedLost) {
      std::fprintf(stderr, "audio: capture lost %llu samples\n", static_cast<unsigned long long>(lost));
      reportedLost = lost;
    }
    if (n < chunk.size()) std::this_thread::sleep_for(kDrainInterval);
  }
}

void OutputCapture::capture(const float* samples, size_t count) {
  const size_t taken = ring_.write(samples, count);
  // The surplus is dropped rather than waited for, keeping the audio thread from blocking.
  if (taken < count) lostSamples_.fetch_add(count - taken, std::memory_order_relaxed);
}

}  // namespace lm
