#include "client/render.h"

#include <algorithm>
#include <cstring>

namespace lm {
namespace {

constexpr uint32_t kMaxChannels = 32;
// Samples carried by one audio frame: large enough that the per-frame cost of the pipe (system
// calls, waking the other side) is small next to the plugins' work.
constexpr size_t kSamplesPerMessage = 16384;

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

  const uint32_t channels = input.channels;
  const size_t frameBytes = channels * sizeof(float);
  const uint64_t inputFrames = input.frames();
  const uint64_t totalFrames = inputFrames + latency;  // the tail that latency holds back
  // Filled as replies arrive: untouched memory costs nothing until then, so the pages are
  // faulted in while the server works rather than before it starts.
  output = WavData{channels, input.sampleRate, {}};
  output.samples.reserve(inputFrames * channels);

  // Frames sent ahead keep both processes busy. While the bytes in flight stay within half a
  // pipe, the server's replies always fit into its output pipe, so neither side can block on
  // a full pipe while the other waits for it.
  const uint32_t messageFrames = framesPerMessage(options.blockFrames, channels);
  auto framesFrom = [&](uint64_t first) { return uint32_t(std::min<uint64_t>(messageFrames, totalFrames - first)); };
  const size_t messageBytes = messageFrames * frameBytes;
  const size_t messagesInFlight = std::max<size_t>(1, host.pipeBytes() / 2 / messageBytes);
  std::vector<float> tail(size_t(messageFrames) * channels);  // the last frames, zero-padded
  std::deque<std::pair<uint32_t, uint64_t>> inFlight;  // request id, first frame
  uint64_t sent = 0, received = 0;
  Frame reply;
  while (received < totalFrames) {
    while (sent < totalFrames && inFlight.size() < messagesInFlight) {
      const uint32_t frames = framesFrom(sent);
      const float* samples = input.samples.data() + sent * channels;
      if (sent + frames > inputFrames) {
        std::fill(tail.begin(), tail.end(), 0.0f);
        if (sent < inputFrames) std::memcpy(tail.data(), samples, (inputFrames - sent) * frameBytes);
        samples = tail.data();
      }
      inFlight.emplace_back(host.sendAudio(channels, frames, double(sent), samples), sent);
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
    const uint32_t frames = framesFrom(first);
    if (!holdsBlock(reply, channels, frames)) {
      error = "the plugin host answered with a malformed audio block";
      return false;
    }
    const float* samples = reinterpret_cast<const float*>(reply.payload.data() + kAudioBlockHeaderSize);
    // Frames before `latency` are the plugins' start-up delay, not output. Replies come in
    // order, so what is left of each one follows the output so far.
    uint64_t from = std::max<uint64_t>(first, latency);
    if (from < first + frames)
      output.samples.insert(output.samples.end(), samples + (from - first) * channels,
                            samples + size_t(frames) * channels);
    received += frames;
    if (options.progress) options.progress(double(received) / double(totalFrames));
  }
  return true;
}

}  // namespace lm
