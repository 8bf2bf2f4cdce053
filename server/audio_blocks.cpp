#include "server/audio_blocks.h"

#include <mutex>

#include "core/protocol.h"
#include "core/output.h"
#include "server/server_state.h"

namespace lm {

void handleAudioBlock(uint32_t id, std::vector<uint8_t>& payload) {
  if (payload.size() < kAudioBlockHeaderSize) {
    replyError(id, "Audio block too short");
    return;
  }
  AudioBlockHeader header = readAudioBlockHeader(payload.data());
  if (!audioBlockSizeMatches(payload.size(), header.channels, header.frames)) {
    replyError(id, "Audio block size mismatch");
    return;
  }
  // Only a block of no channels can get here with more: the engine would still walk every one.
  if (header.frames > kMaxAudioBlockFrames) {
    replyError(id, "Audio block has too many frames");
    return;
  }
  // Only this thread prepares the engine, so the count can be read without the lock.
  if (header.channels != gEngine.numChannels()) {
    replyError(id, "Audio block channel count does not match prepare");
    return;
  }
  {
    std::lock_guard lock(gEngineMutex);
    float* samples = reinterpret_cast<float*>(payload.data() + kAudioBlockHeaderSize);
    gEngine.process(samples, header.channels, header.frames, header.position, nullptr);
  }
  writeFrame(gOut, kFrameAudio, id, payload.data(), payload.size());
  if (gEngine.takeLatencyChanged()) emitEvent(Json{{"event", "latencyChanged"}, {"latency", gEngine.latency()}});
}

}  // namespace lm
