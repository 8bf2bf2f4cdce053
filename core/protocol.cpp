#include "core/protocol.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "core/byte_order.h"

namespace lm {
namespace {

std::mutex gWriteMutex;

// Header and payload go out in one system call where the pipe takes them, so the reader
// wakes once per frame; partial writes continue where they stopped.
bool writeAll(int fd, iovec* parts, int count) {
  while (count > 0) {
    ssize_t n = writev(fd, parts, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    size_t done = size_t(n);
    for (; count > 0 && done >= parts->iov_len; ++parts, --count) done -= parts->iov_len;
    if (count > 0) {
      parts->iov_base = static_cast<uint8_t*>(parts->iov_base) + done;
      parts->iov_len -= done;
    }
  }
  return true;
}

}  // namespace

bool tryWriteFrame(int fd, uint8_t kind, uint32_t id, const void* head, size_t headSize, const void* data,
                   size_t size) {
  uint8_t header[kFrameHeaderSize];
  storeLE32(header, uint32_t(headSize + size));
  header[4] = kind;
  storeLE32(header + 5, id);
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
