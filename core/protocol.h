#pragma once
// Frames on the process's pipes: a 9-byte little-endian header (length, kind, id) and a
// payload of at most 64 MiB. Writes from every thread serialise on one process-wide mutex.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lm {

constexpr uint32_t kMaxFramePayload = 0x4000000;
constexpr size_t kFrameHeaderSize = 9;
constexpr size_t kAudioBlockHeaderSize = 16;
// The most frames one channel fits into a frame. A block of more channels carries fewer; a
// block of no channels carries none at all and may claim no more than this.
constexpr uint32_t kMaxAudioBlockFrames = (kMaxFramePayload - kAudioBlockHeaderSize) / sizeof(float);

enum FrameKind : uint8_t { kFrameJson = 1, kFrameAudio = 2, kFrameEvent = 3 };

struct Frame {
  uint8_t kind = 0;
  uint32_t id = 0;
  std::vector<uint8_t> payload;
};

// Writes one whole frame under the write mutex; false when a write fails (the peer is gone).
bool tryWriteFrame(int fd, uint8_t kind, uint32_t id, const void* data, size_t size);
// The same with the payload in two pieces (an audio block's header and its samples), sent
// without joining them first.
bool tryWriteFrame(int fd, uint8_t kind, uint32_t id, const void* head, size_t headSize, const void* data,
                   size_t size);
// The servers' writer: a failed write ends the process with _Exit(0).
void writeFrame(int fd, uint8_t kind, uint32_t id, const void* data, size_t size);
void writeFrame(int fd, uint8_t kind, uint32_t id, const std::string& payload);
void writeFrame(int fd, uint8_t kind, uint32_t id, const void* head, size_t headSize, const void* data, size_t size);

// Header of an audio block payload: channels, frames, timeline position; float samples follow.
struct AudioBlockHeader {
  uint32_t channels = 0;
  uint32_t frames = 0;
  double position = 0;
};

AudioBlockHeader readAudioBlockHeader(const uint8_t* payload);
void writeAudioBlockHeader(uint8_t* payload, const AudioBlockHeader& header);
// 16 + 4 * channels * frames, in 64 bits.
uint64_t audioBlockSize(uint32_t channels, uint32_t frames);
// True when a payload of this size holds exactly the header's samples. Unlike comparing with
// audioBlockSize, this cannot be fooled by counts whose byte size wraps around 2^64.
bool audioBlockSizeMatches(size_t payloadSize, uint32_t channels, uint32_t frames);

}  // namespace lm
