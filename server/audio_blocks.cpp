#include "server/audio_blocks.h"

#include "core/protocol.h"
#include "server/output.h"

namespace lm {
namespace {

// The engine takes over here once it exists; until then no channels are prepared.
uint32_t preparedChannels() { return 0; }

}  // namespace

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
  if (header.channels != preparedChannels()) {
    replyError(id, "Audio block channel count does not match prepare");
    return;
  }
  writeFrame(gOut, kFrameAudio, id, payload.data(), payload.size());
}

}  // namespace lm
