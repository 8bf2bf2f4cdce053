// Audition through the session's own output device, the transport, the tick thread, offline
// rendering with the plugins' latency dropped, and suspending the plugin's access to the file.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "ara/audition_mix.h"
#include "ara/session.h"
#include "core/thread_checks.h"
#include "engine/interleave.h"
#include "ui/main_thread.h"

namespace lm {

// The audition device's callback state: the session it plays.
class Session::Audition final : public OutputCallback {
 public:
  explicit Audition(Session& session) : session_(session) {}
  void prepare(const OutputFormat&) override {}
  void render(float* out, uint32_t frames) override { session_.renderAudition(out, frames); }

 private:
  Session& session_;
};

void Session::openAudition() {
  OutputRequest request;
  request.name = request_.deviceName;
  request.sampleRate = reader_->sampleRate();
  OutputError error;
  audition_ = OutputDevice::open(request, std::make_unique<Audition>(*this), error);
  if (!audition_) auditionError_ = error.message;
}

// [audio thread] Never waits: a busy render mutex means a silent period.
void Session::renderAudition(float* out, uint32_t frames) {
  LM_AUDIO_THREAD_SCOPE();
  std::fill(out, out + size_t(frames) * 2, 0.0f);
  if (!playing_) return;
  std::unique_lock<std::mutex> lock(renderMutex_, std::try_to_lock);
  if (!lock.owns_lock() || rendering_) return;
  const int monitor = monitor_;
  const float gain = auditionGain(monitor, bounds_.size());
  int64_t position = position_;
  for (uint32_t done = 0; done < frames;) {
    const uint32_t chunk = std::min<uint32_t>(frames - done, kBlock);
    for (size_t d = 0; d < bounds_.size(); ++d) {
      Bound& bound = bounds_[d];
      std::fill(bound.work.begin(), bound.work.end(), 0.0f);
      float* planes[1] = {bound.work.data()};
      bound.instance->process(planes, chunk, double(position));
      if (monitor < 0 || monitor == int(d)) addToStereo(bound.work.data(), chunk, gain, out + size_t(done) * 2);
    }
    position += chunk;
    done += chunk;
  }
  // The period's end may lie past the file; the position stays within it.
  const int64_t length = frames_;
  position_ = std::min(position, length);
  if (position >= length) {
    playing_ = false;
    transportDirty_ = true;
  }
}

void Session::play() {
  if (position_ >= frames_) position_ = 0;
  playing_ = true;
  transportDirty_ = true;
}

void Session::stop() {
  playing_ = false;
  transportDirty_ = true;
}

void Session::locate(int64_t frame) {
  position_ = std::clamp<int64_t>(frame, 0, frames_);
  transportDirty_ = true;
}

void Session::setMonitor(int index) { monitor_ = index; }

// [tick thread] Model updates every 100 ms on the main thread; the transport every 50 ms while
// playing, once per change while stopped.
void Session::tickLoop() {
  for (unsigned pass = 0; !quit_; ++pass) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (quit_) break;
    if (pass % 2 == 1) {
      postToUi([this, alive = alive_] {
        if (alive->load()) controller_->notifyModelUpdates();
      });
    }
    if (playing_ || transportDirty_.exchange(false))
      emit(Json{{"event", "araTransport"}, {"playing", playing_.load()}, {"position", double(position_.load())}});
  }
}

bool Session::renderBegin(Json& info, std::string& err) {
  std::lock_guard<std::mutex> lock(renderMutex_);
  playing_ = false;
  transportDirty_ = true;
  rendering_ = true;
  uint32_t latency = 0;
  for (Bound& bound : bounds_) {
    if (!prepareInstance(bound, true, err)) return false;
    bound.instance->reset();
    bound.renderPos = 0;
    bound.renderSkip = bound.instance->latencySamples();
    bound.pending.clear();
    bound.pending.reserve(kAraMaxRenderFrames + kBlock);  // the render's blocks then never allocate
    latency = std::max(latency, bound.renderSkip);
  }
  info = Json{{"frames", double(reader_->frames())}, {"latency", double(latency)}};
  return true;
}

// Runs the instance until `frames` of its output wait in `pending`, processing straight into
// the vector's tail; the latency's samples at the front are dropped as they come.
void Session::renderAhead(Bound& bound, uint32_t frames) {
  while (bound.pending.size() < frames) {
    const size_t end = bound.pending.size();
    bound.pending.resize(end + kBlock);  // zeroed: the instance's input is silence
    float* planes[1] = {bound.pending.data() + end};
    bound.instance->process(planes, kBlock, double(bound.renderPos));
    bound.renderPos += kBlock;
    const uint32_t skip = std::min(bound.renderSkip, kBlock);
    bound.renderSkip -= skip;
    bound.pending.erase(bound.pending.begin() + ptrdiff_t(end), bound.pending.begin() + ptrdiff_t(end + skip));
  }
}

void Session::renderBlock(uint32_t frames, float* out) {
  std::lock_guard<std::mutex> lock(renderMutex_);
  // The command thread, or a render region's thread, processes the blocks of an offline render.
  LM_AUDIO_THREAD_SCOPE();
  const float* planes[kAraMaxSources];
  for (size_t d = 0; d < bounds_.size(); ++d) {
    renderAhead(bounds_[d], frames);
    planes[d] = bounds_[d].pending.data();
  }
  interleavePlanes(out, planes, uint32_t(bounds_.size()), frames);
  for (Bound& bound : bounds_) bound.pending.erase(bound.pending.begin(), bound.pending.begin() + frames);
}

void Session::renderEnd() {
  std::lock_guard<std::mutex> lock(renderMutex_);
  for (Bound& bound : bounds_) {
    std::string err;
    if (!prepareInstance(bound, false, err)) std::fprintf(stderr, "[ara] back to realtime: %s\n", err.c_str());
    bound.pending.clear();
  }
  rendering_ = false;
}

void Session::suspend() {
  runOnUi([this] { enableSamplesAccess(false); });
}

bool Session::resume(const std::string& path, std::string& err) {
  if (!path.empty()) request_.path = path;
  // The plugin may read only while access is enabled, so the reader is replaced with access
  // off, even when the application did not suspend first.
  runOnUi([this] { enableSamplesAccess(false); });
  std::unique_ptr<WavReader> reader = WavReader::open(request_.path, err);
  if (reader) {
    if (reader->channels() != reader_->channels() || reader->sampleRate() != reader_->sampleRate() ||
        reader->frames() != reader_->frames())
      err = "The file's audio changed while it was open in the plugin";
    else
      reader_ = std::move(reader);
  }
  runOnUi([this] { enableSamplesAccess(true); });
  return err.empty();
}

}  // namespace lm
