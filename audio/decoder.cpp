#include "audio/decoder.h"

#include <chrono>
#include <cstring>

namespace lm {
namespace {

constexpr size_t kReadBytes = 65536;
constexpr auto kRingFullWait = std::chrono::milliseconds(2);

}  // namespace

std::unique_ptr<Decoder> Decoder::start(const std::vector<std::string>& argv, SpscRing& ring,
                                        std::atomic<bool>& done, std::string& err) {
  std::unique_ptr<ChildProcess> proc = ChildProcess::spawn(argv, err);
  if (!proc) return nullptr;
  std::unique_ptr<Decoder> decoder(new Decoder(std::move(proc), ring, done));
  decoder->thread_ = std::thread([d = decoder.get()] { d->decodeLoop(); });
  return decoder;
}

Decoder::Decoder(std::unique_ptr<ChildProcess> proc, SpscRing& ring, std::atomic<bool>& done)
    : proc_(std::move(proc)), ring_(ring), done_(done) {}

Decoder::~Decoder() {
  stop_.store(true);
  proc_->kill();  // a read waiting on the program's output returns once it has ended
  if (thread_.joinable()) thread_.join();
}

bool Decoder::deliver(const float* samples, size_t count) {
  while (!stop_.load(std::memory_order_relaxed)) {
    const size_t written = ring_.write(samples, count);
    samples += written;
    count -= written;
    if (count == 0) return true;
    std::this_thread::sleep_for(kRingFullWait);
  }
  return false;
}

void Decoder::decodeLoop() {
  // Floats, so the samples can be handed to the ring in place; bytes of a sample split across
  // two reads stay at the front for the next one.
  std::vector<float> buffer(kReadBytes / sizeof(float));
  auto* bytes = reinterpret_cast<uint8_t*>(buffer.data());
  size_t carry = 0;
  while (!stop_.load(std::memory_order_relaxed)) {
    const ssize_t got = proc_->readOut(bytes + carry, kReadBytes - carry);
    if (got < 1) break;
    const size_t total = size_t(got) + carry;
    const size_t count = total / sizeof(float);
    if (count > 0 && !deliver(buffer.data(), count)) break;
    carry = total % sizeof(float);
    std::memmove(bytes, bytes + count * sizeof(float), carry);
  }
  exitCode_ = proc_->wait();
  done_.store(true, std::memory_order_release);
}

}  // namespace lm
