#include "client/render.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "client/render_region.h"

namespace lm {
namespace {

constexpr uint32_t kMaxChannels = 32;
// Samples carried by one audio frame: large enough that the per-frame cost of the pipe (system
// calls, waking the other side) is small next to the plugins' work.
constexpr size_t kSamplesPerMessage = 16384;
// Slots of a render region: blocks in flight, so the server finds the next one waiting even
// when the client is kept off its CPU for a while (a busy machine takes it off for tens of ms).
constexpr uint32_t kRegionSlots = 16;

// Whole blocks only, so the plugins see the same calls as with one block per frame.
uint32_t framesPerMessage(uint32_t blockFrames, uint32_t channels) {
  return blockFrames * uint32_t(std::max<size_t>(1, kSamplesPerMessage / (size_t(blockFrames) * channels)));
}

// The reply to a block is that block: same channels and frames, and exactly its samples.
bool holdsBlock(const Frame& reply, uint32_t channels, uint32_t frames) {
  if (reply.payload.size() < kAudioBlockHeaderSize) return false;
  const AudioBlockHeader header = readAudioBlockHeader(reply.payload.data());
  return header.channels == channels && header.frames == frames &&
         audioBlockSizeMatches(reply.payload.size(), channels, frames);
}

// One render's input and output as messages (pipe frames or region slots) of whole blocks.
class RenderJob {
 public:
  RenderJob(const WavData& input, uint32_t latency, uint32_t messageFrames, const RenderOptions& options,
            WavData& output)
      : input_(input),
        latency_(latency),
        messageFrames_(messageFrames),
        totalFrames_(input.frames() + uint64_t(latency)),  // the tail that latency holds back
        options_(options),
        output_(output),
        tail_(size_t(messageFrames) * input.channels) {
    // Filled as replies arrive: untouched memory costs nothing until then, so the pages are
    // faulted in while the server works rather than before it starts. A buffer the caller
    // rendered into before is kept, faulted in already.
    output.channels = input.channels;
    output.sampleRate = input.sampleRate;
    output.samples.clear();
    output.samples.reserve(input.samples.size());
  }

  uint32_t channels() const { return input_.channels; }
  uint32_t messageFrames() const { return messageFrames_; }
  uint64_t totalFrames() const { return totalFrames_; }
  uint32_t framesFrom(uint64_t first) const {
    return uint32_t(std::min<uint64_t>(messageFrames_, totalFrames_ - first));
  }
  // The input's frames from `first`, zero-padded past its end.
  const float* inputFrom(uint64_t first) {
    const uint64_t inputFrames = input_.frames();
    const float* samples = input_.samples.data() + first * channels();
    if (first + framesFrom(first) <= inputFrames) return samples;
    std::fill(tail_.begin(), tail_.end(), 0.0f);
    if (first < inputFrames) std::memcpy(tail_.data(), samples, (inputFrames - first) * channels() * sizeof(float));
    return tail_.data();
  }
  // The rendered message from `first`, in order after the ones before it.
  void take(uint64_t first, const float* samples) {
    const uint32_t frames = framesFrom(first);
    // Frames before `latency` are the plugins' start-up delay, not output.
    const uint64_t from = std::max<uint64_t>(first, latency_);
    if (from < first + frames)
      output_.samples.insert(output_.samples.end(), samples + (from - first) * channels(),
                             samples + size_t(frames) * channels());
    if (options_.progress) options_.progress(double(first + frames) / double(totalFrames_));
  }

 private:
  const WavData& input_;
  uint32_t latency_;
  uint32_t messageFrames_;
  uint64_t totalFrames_;
  const RenderOptions& options_;
  WavData& output_;
  std::vector<float> tail_;  // the last frames, zero-padded
};

// Frames sent ahead keep both processes busy. While the bytes in flight stay within half a
// pipe, the server's replies always fit into its output pipe, so neither side can block on a
// full pipe while the other waits for it.
bool renderOverPipe(HostClient& host, RenderJob& job, std::string& error) {
  const uint32_t channels = job.channels();
  const size_t messageBytes = size_t(job.messageFrames()) * channels * sizeof(float);
  const size_t messagesInFlight = std::max<size_t>(1, host.pipeBytes() / 2 / messageBytes);
  std::deque<std::pair<uint32_t, uint64_t>> inFlight;  // request id, first frame
  uint64_t sent = 0, received = 0;
  Frame reply;
  while (received < job.totalFrames()) {
    while (sent < job.totalFrames() && inFlight.size() < messagesInFlight) {
      const uint32_t frames = job.framesFrom(sent);
      inFlight.emplace_back(host.sendAudio(channels, frames, double(sent), job.inputFrom(sent)), sent);
      sent += frames;
    }
    auto [id, first] = inFlight.front();
    inFlight.pop_front();
    if (!host.waitFor(id, reply)) {
      error = "the plugin host stopped while rendering";
      return false;
    }
    if (reply.kind != kFrameAudio) {
      std::string err;
      error = Json::parse(std::string(reply.payload.begin(), reply.payload.end()), err)["error"].str();
      return false;
    }
    const uint32_t frames = job.framesFrom(first);
    if (!holdsBlock(reply, channels, frames)) {
      error = "the plugin host answered with a malformed audio block";
      return false;
    }
    // Replies come in order, so what is left of each one follows the output so far.
    job.take(first, reinterpret_cast<const float*>(reply.payload.data() + kAudioBlockHeaderSize));
    received += frames;
  }
  return true;
}

// The server renders blocks while the client copies the ones before out and the next ones in.
bool renderOverRegion(RenderRegionClient& region, RenderJob& job, std::string& error) {
  const uint64_t blocks = (job.totalFrames() + job.messageFrames() - 1) / job.messageFrames();
  auto fill = [&job](uint64_t block, const FxSlot& slot) {
    const uint64_t first = block * job.messageFrames();
    const uint32_t frames = job.framesFrom(first);
    std::memcpy(slot.samples, job.inputFrom(first), size_t(frames) * job.channels() * sizeof(float));
    return std::pair{frames, double(first)};
  };
  auto take = [&job](uint64_t block, const FxSlot& slot) { job.take(block * job.messageFrames(), slot.samples); };
  return region.stream(blocks, {fill, take}, error);
}

}  // namespace

std::pair<std::string, std::string> splitInsertArgument(const std::string& argument) {
  const size_t classId = argument.rfind('|');
  const size_t at = argument.find('@', classId == std::string::npos ? 0 : classId);
  if (at == std::string::npos) return {argument, ""};
  return {argument.substr(0, at), argument.substr(at + 1)};
}

bool renderFile(HostClient& host, const WavData& input, const std::vector<RenderInsert>& inserts,
                const RenderOptions& options, WavData& output, std::string& error) {
  if (input.channels == 0 || input.channels > kMaxChannels) {
    error = "files of 1 to 32 channels can be rendered";
    return false;
  }
  if (options.blockFrames == 0) {
    error = "blocks need at least one frame";
    return false;
  }
  uint32_t latency = 0;
  const ChainFormat format{double(input.sampleRate), input.channels, options.blockFrames, true};
  if (!setUpChains(host, format, inserts, latency, error)) return false;

  RenderJob job(input, latency, framesPerMessage(options.blockFrames, input.channels), options, output);
  if (!options.pipe) {
    auto attach = [](const std::string& name) { return Json{{"cmd", "attachRenderShm"}, {"name", name}}; };
    std::string reason;
    if (auto region = RenderRegionClient::attach(host, attach, input.channels, job.messageFrames(), kRegionSlots,
                                                 reason))
      return renderOverRegion(*region, job, error);
    if (options.fellBack) options.fellBack(reason);
  }
  return renderOverPipe(host, job, error);
}

}  // namespace lm
