#include "core/protocol.h"

#include <unistd.h>

#include <cstring>
#include <mutex>

#include "core/byte_order.h"
#include "core/write_all.h"

namespace lm {
namespace {

std::mutex gWriteMutex;

}  // namespace

bool tryWriteFrame(int fd, uint8_t kind, uint32_t id, const void* head, size_t headSize, const void* data,
                   size_t size) {
  uint8_t header[kFrameHeaderSize];
  storeLE32(header, uint32_t(headSize + size));
  header[4] = kind;
  storeLE32(header + 5, id);
  // Header and payload go out in one system call where the pipe takes them, so the reader
  // wakes once per frame.
  iovec parts[3] = {{header, sizeof header}, {const_cast<void*>(head), headSize}, {const_cast<void*>(data), size}};
  std::lock_guard lock(gWriteMutex);
  return writeAll(fd, parts, 3);
}

bool tryWriteFrame(int fd, uint8_t kind, uint32_t id, const void* data, size_t size) {
  return tryWriteFrame(fd, kind, id, nullptr, 0, data, size);
}

void writeFrame(int fd, uint8_t kind, uint32_t id, const void* data, size_t size) {
  // Nobody is left to serve once the peer stops reading: end at once, without teardown.
  if (!tryWriteFrame(fd, kind, id, data, size)) _Exit(0);
}

void writeFrame(int fd, uint8_t kind, uint32_t id, const void* head, size_t headSize, const void* data, size_t size) {
  if (!tryWriteFrame(fd, kind, id, head, headSize, data, size)) _Exit(0);
}

void writeFrame(int fd, uint8_t kind, uint32_t id, const std::string& payload) {
  writeFrame(fd, kind, id, payload.data(), payload.size());
}

AudioBlockHeader readAudioBlockHeader(const uint8_t* payload) {
  AudioBlockHeader header;
  header.channels = loadLE32(payload);
  header.frames = loadLE32(payload + 4);
  std::memcpy(&header.position, payload + 8, sizeof header.position);  // x86-64 is little-endian
  return header;
}

void writeAudioBlockHeader(uint8_t* payload, const AudioBlockHeader& header) {
  storeLE32(payload, header.channels);
  storeLE32(payload + 4, header.frames);
  std::memcpy(payload + 8, &header.position, sizeof header.position);
}

uint64_t audioBlockSize(uint32_t channels, uint32_t frames) {
  uint64_t samples = uint64_t(channels) * uint64_t(frames);
  // 4 * samples can exceed 64 bits; a wrapped size could match a tiny payload, so saturate.
  if (samples > (UINT64_MAX - kAudioBlockHeaderSize) / 4) return UINT64_MAX;
  return kAudioBlockHeaderSize + 4 * samples;
}

bool audioBlockSizeMatches(size_t payloadSize, uint32_t channels, uint32_t frames) {
  if (payloadSize < kAudioBlockHeaderSize) return false;
  size_t sampleBytes = payloadSize - kAudioBlockHeaderSize;
  return sampleBytes % 4 == 0 && sampleBytes / 4 == uint64_t(channels) * frames;
}

}  // namespace lm
