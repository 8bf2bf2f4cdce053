// The output device as an object on the null backend: its callback's state is prepared before
// the first period and reached through the device, and closing the device (destroying it while
// it plays) stops the callback before its state goes, without reporting the stop it caused as
// a device loss.
#include "core/output_device.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <memory>

#include "tests/support/eventually.h"

namespace lm::test {
namespace {

// What the probe saw, kept by the test beyond the probe's life.
struct ProbeLog {
  std::atomic<bool> prepared{false};
  std::atomic<uint32_t> periods{0};
  std::atomic<bool> renderedUnprepared{false};
  std::atomic<bool> renderedAfterDestruction{false};
  std::atomic<uint32_t> stopNotices{0};
  std::atomic<bool> destroyed{false};
  OutputFormat format;
};

class Probe final : public OutputCallback {
 public:
  explicit Probe(std::shared_ptr<ProbeLog> log) : log_(std::move(log)) {}
  ~Probe() override { log_->destroyed.store(true); }
  void prepare(const OutputFormat& format) override {
    log_->format = format;
    log_->prepared.store(true);
  }
  void render(float* out, uint32_t frames) override {
    if (!log_->prepared.load()) log_->renderedUnprepared.store(true);
    if (log_->destroyed.load()) log_->renderedAfterDestruction.store(true);
    std::fill(out, out + size_t(frames) * log_->format.channels, 0.0f);
    log_->periods.fetch_add(1);
  }
  void notice(OutputNotice notice) override {
    if (notice == OutputNotice::kStopped) log_->stopNotices.fetch_add(1);
  }

 private:
  std::shared_ptr<ProbeLog> log_;
};

TEST(OutputDevice, ADeviceClosedWhilePlayingStopsItsCallbackFirstAndReportsNoLoss) {
  setenv("LM_AUDIO_NULL", "1", 1);
  auto log = std::make_shared<ProbeLog>();
  OutputRequest request;
  request.sampleRate = 44100;
  request.periodFrames = 256;
  OutputError error;
  std::unique_ptr<OutputDevice> device = OutputDevice::open(request, std::make_unique<Probe>(log), error);
  ASSERT_TRUE(device) << error.message << " " << error.cause;
  EXPECT_EQ(log->format.channels, 2u);
  EXPECT_EQ(log->format.sampleRate, 44100.0);
  EXPECT_EQ(device->format().name, log->format.name);
  ASSERT_TRUE(eventually([&] { return log->periods.load() >= 3; }));

  device.reset();
  EXPECT_TRUE(log->destroyed.load());
  const uint32_t periods = log->periods.load();
  EXPECT_FALSE(log->renderedUnprepared.load());
  EXPECT_FALSE(log->renderedAfterDestruction.load());
  EXPECT_EQ(log->stopNotices.load(), 0u);
  EXPECT_EQ(log->periods.load(), periods);
}

}  // namespace
}  // namespace lm::test
