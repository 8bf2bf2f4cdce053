#include "client/ara_render.h"

#include <cstring>
#include <memory>

#include "client/render_region.h"
#include "core/protocol.h"

namespace lm {
namespace {

// Slots of a render region: blocks in flight, so the server finds the next one waiting while
// the client copies one out. Eight blocks of 8192 frames keep its render thread as busy as
// sixteen did; every slot's pages fault in on both sides of the region a run makes, and on a
// machine with slow faults sixteen slots' faults cost a sixth of the render.
constexpr uint32_t kRegionSlots = 8;

// Each block through "araRenderBlock", answered by an audio frame.
bool renderOverPipe(HostClient& host, const AraRenderRequest& request, uint64_t frames, WavData& output,
                    std::string& error) {
  for (uint64_t done = 0; done < frames;) {
    const uint32_t block = uint32_t(std::min<uint64_t>(request.blockFrames, frames - done));
    Frame reply;
    if (!host.waitFor(host.send(Json{{"cmd", "araRenderBlock"}, {"frames", double(block)}}), reply) ||
        reply.kind != kFrameAudio || reply.payload.size() < kAudioBlockHeaderSize) {
      error = "The server stopped answering";
      return false;
    }
    const AudioBlockHeader header = readAudioBlockHeader(reply.payload.data());
    const size_t count = size_t(header.channels) * header.frames;
    if (header.channels != output.channels || reply.payload.size() != kAudioBlockHeaderSize + count * 4) {
      error = "The render block does not match the file";
      return false;
    }
    const size_t at = output.samples.size();
    output.samples.resize(at + count);
    std::memcpy(output.samples.data() + at, reply.payload.data() + kAudioBlockHeaderSize, count * 4);
    done += block;
    if (request.progress) request.progress(double(done) / double(frames));
  }
  return true;
}

// The server renders the next blocks into the region while the client copies earlier ones out.
bool renderOverRegion(RenderRegionClient& region, const AraRenderRequest& request, uint64_t frames,
                      WavData& output, std::string& error) {
  const uint64_t blocks = (frames + request.blockFrames - 1) / request.blockFrames;
  auto framesOf = [&](uint64_t block) {
    return uint32_t(std::min<uint64_t>(request.blockFrames, frames - block * request.blockFrames));
  };
  output.samples.reserve(frames * output.channels);
  auto fill = [&](uint64_t block, const FxSlot&) {
    return std::pair{framesOf(block), double(block * request.blockFrames)};
  };
  auto take = [&](uint64_t block, const FxSlot& slot) {
    output.samples.insert(output.samples.end(), slot.samples, slot.samples + size_t(framesOf(block)) * output.channels);
    if (request.progress) request.progress(double(block * request.blockFrames + framesOf(block)) / double(frames));
  };
  return region.stream(blocks, {fill, take}, error);
}

}  // namespace

bool renderAra(HostClient& host, const AraRenderRequest& request, WavData& output, std::string& archive,
               std::string& restoreError, std::string& error) {
  WavData input;
  if (!readWav(request.path, input, error)) return false;
  Json channels = Json::makeArray();
  for (uint32_t c = 0; c < input.channels; ++c) channels.push(Json{{"channel", double(c)}});
  const Json info = host.request(Json{{"cmd", "araOpen"},
                                      {"pluginId", request.pluginId},
                                      {"path", request.path},
                                      {"channels", channels},
                                      {"archive", request.archive}});
  if (info.has("error")) {
    error = info["error"].str();
    return false;
  }
  restoreError = info["restoreError"].str();
  output.channels = input.channels;
  output.sampleRate = input.sampleRate;
  output.samples.clear();
  std::unique_ptr<RenderRegionClient> region;
  Json begin;
  if (!request.pipe) {
    auto attach = [](const std::string& name) { return Json{{"cmd", "araRenderBegin"}, {"region", name}}; };
    std::string reason;
    region = RenderRegionClient::attach(host, attach, input.channels, request.blockFrames, kRegionSlots, reason);
    if (region)
      begin = region->attachReply();
    else if (request.fellBack)
      request.fellBack(reason);
  }
  if (!region) begin = host.request(Json{{"cmd", "araRenderBegin"}});
  if (begin.has("error")) {
    error = begin["error"].str();
    return false;
  }
  const uint64_t frames = uint64_t(begin["frames"].numVal);
  if (!(region ? renderOverRegion(*region, request, frames, output, error)
               : renderOverPipe(host, request, frames, output, error)))
    return false;
  region.reset();
  host.request(Json{{"cmd", "araRenderEnd"}});
  const Json stored = host.request(Json{{"cmd", "araGetArchive"}});
  archive = stored["archive"].str();
  if (stored.has("error")) {
    error = stored["error"].str();
    return false;
  }
  host.request(Json{{"cmd", "araClose"}});
  return true;
}

}  // namespace lm
