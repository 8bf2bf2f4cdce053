// The frame reader and the audio block header. A byte stream is read as frames through a
// reader with a small buffer (so payloads straddle it and are read straight into the frame),
// and the frames must be those a reference splitter written here finds. At a point the input
// chooses, the bytes read ahead are taken back, and with the rest of the stream they must be
// exactly the bytes after the frames taken. Each payload long enough for an audio block header
// decodes as the reference does, and its size checks agree with 128-bit arithmetic.
//
// Input: byte 0 picks the buffer size (9 + byte), byte 1 after how many frames the read-ahead
// is taken back, the rest is the stream, served from an in-memory file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "core/frame_reader.h"
#include "core/protocol.h"
#include "fuzz/fuzz_check.h"

namespace lm {
namespace {

using Bytes = std::vector<uint8_t>;

struct ExpectedFrame {
  uint8_t kind;
  uint32_t id;
  Bytes payload;
};

// The reader sizes a payload before reading it, so a header announcing up to 64 MiB costs that
// much memory however short the input; a fuzz input is always far shorter. Inputs that cut
// short a payload of more than this are skipped: they would slow the search to a crawl, and
// shorter cut payloads take the same path.
constexpr uint32_t kLargestCutPayload = 1 << 20;

uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Reference: whole frames from the start of the stream, up to the first header that announces
// too much or whose payload is cut short. False for a stream to skip.
bool referenceFrames(const uint8_t* stream, size_t size, std::vector<ExpectedFrame>& frames) {
  size_t at = 0;
  while (size - at >= 9) {
    const uint32_t length = le32(stream + at);
    if (length > 64u * 1024 * 1024) break;
    if (size - at - 9 < length) return length <= kLargestCutPayload;
    frames.push_back({stream[at + 4], le32(stream + at + 5), Bytes(stream + at + 9, stream + at + 9 + length)});
    at += 9 + length;
  }
  return true;
}

void checkAudioBlockHeader(const Bytes& payload) {
  if (payload.size() < kAudioBlockHeaderSize) return;
  const AudioBlockHeader header = readAudioBlockHeader(payload.data());
  LM_FUZZ_CHECK(header.channels == le32(payload.data()));
  LM_FUZZ_CHECK(header.frames == le32(payload.data() + 4));
  uint8_t written[kAudioBlockHeaderSize];
  writeAudioBlockHeader(written, header);
  LM_FUZZ_CHECK(std::memcmp(written, payload.data(), sizeof written) == 0);

  const unsigned __int128 exact = 16 + 4 * ((unsigned __int128)header.channels * header.frames);
  const uint64_t saturated = exact > UINT64_MAX ? UINT64_MAX : uint64_t(exact);
  LM_FUZZ_CHECK(audioBlockSize(header.channels, header.frames) == saturated);
  LM_FUZZ_CHECK(audioBlockSizeMatches(payload.size(), header.channels, header.frames) == (exact == payload.size()));
}

// An in-memory file holding exactly these bytes, positioned at its start.
int fileOf(const uint8_t* data, size_t size) {
  static const int fd = memfd_create("frames", MFD_CLOEXEC);
  LM_FUZZ_CHECK(fd >= 0 && ftruncate(fd, 0) == 0);
  LM_FUZZ_CHECK(pwrite(fd, data, size, 0) == ssize_t(size) && lseek(fd, 0, SEEK_SET) == 0);
  return fd;
}

Bytes readToEnd(int fd) {
  Bytes bytes;
  uint8_t chunk[4096];
  for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;) bytes.insert(bytes.end(), chunk, chunk + n);
  return bytes;
}

}  // namespace
}  // namespace lm

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lm;
  if (size < 2) return 0;
  const size_t bufferSize = kFrameHeaderSize + data[0];
  const size_t takeBackAfter = data[1];
  const uint8_t* stream = data + 2;
  const size_t streamSize = size - 2;
  std::vector<ExpectedFrame> expected;
  if (!referenceFrames(stream, streamSize, expected)) return 0;

  const int fd = fileOf(stream, streamSize);
  FrameReader reader(fd, bufferSize);
  Frame frame;
  size_t consumed = 0;
  for (size_t taken = 0;; ++taken) {
    if (taken == takeBackAfter) {
      Bytes rest = reader.takeBuffered();
      const Bytes unread = readToEnd(fd);
      rest.insert(rest.end(), unread.begin(), unread.end());
      LM_FUZZ_CHECK(rest == Bytes(stream + consumed, stream + streamSize));
      break;
    }
    const bool read = reader.next(frame);
    LM_FUZZ_CHECK(read == (taken < expected.size()));
    if (!read) break;
    LM_FUZZ_CHECK(frame.kind == expected[taken].kind && frame.id == expected[taken].id);
    LM_FUZZ_CHECK(frame.payload == expected[taken].payload);
    checkAudioBlockHeader(frame.payload);
    consumed += kFrameHeaderSize + frame.payload.size();
  }
  return 0;
}
