#include "client/ara_render.h"

#include <cstring>

#include "core/protocol.h"

namespace lm {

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
  const Json begin = host.request(Json{{"cmd", "araRenderBegin"}});
  if (begin.has("error")) {
    error = begin["error"].str();
    return false;
  }
  const uint64_t frames = uint64_t(begin["frames"].numVal);
  output.channels = input.channels;
  output.sampleRate = input.sampleRate;
  output.samples.clear();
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
    if (header.channels != input.channels || reply.payload.size() != kAudioBlockHeaderSize + count * 4) {
      error = "The render block does not match the file";
      return false;
    }
    const size_t at = output.samples.size();
    output.samples.resize(at + count);
    std::memcpy(output.samples.data() + at, reply.payload.data() + kAudioBlockHeaderSize, count * 4);
    done += block;
    if (request.progress) request.progress(double(done) / double(frames));
  }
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
