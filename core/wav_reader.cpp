/*
 * Parses a WAV header with positioned reads, then decodes samples on demand. open walks the chunk
 * list from byte 12 until the data chunk, keeping the first 64 bytes of the fmt chunk and the
 * 64-bit data size from ds64. It then takes the sample width from block align and channels rather
 * than the declared bits, and fixes the data range. read clips each request to the data, zeroes
 * the rest and decodes through a stack buffer, in batches of whole frames or one sample at a time.
 */
#include "core/wav_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <vector>

namespace lm {
namespace {

// A 32-bit size of all ones defers the real size to ds64 for the data chunk.
constexpr uint32_t kUnknownSize = 0xFFFFFFFF;
constexpr size_t kFormatBytesKept = 64;
// Frames are read in batches through a buffer of this size on the caller's stack: reads come
// from plugins' audio threads too, which must not allocate.
constexpr size_t kBatchBytes = 16384;
constexpr int kFormatPcm = 1;
constexpr int kFormatFloat = 3;
// The tag is read as signed 16 bits, so the extensible tag 0xFFFE compares as -2.
constexpr int kFormatExtensible = -2;

// Byte-by-byte little-endian reads, independent of host byte order and alignment.
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint64_t le64(const uint8_t* p) { return uint64_t(le32(p)) | uint64_t(le32(p + 4)) << 32; }

// One sample of the given container width as a value in -1..1 (floats as they are).
double decodeSample(const uint8_t* p, uint32_t bits, bool isFloat) {
  if (isFloat) {
    if (bits == 32) {
      float value;
      std::memcpy(&value, p, 4);
      return value;
    }
    // Only 64-bit floats get here: open admits 32 and 64 bits for float.
    double value;
    std::memcpy(&value, p, 8);
    return value;
  }
  switch (bits) {
    // 8-bit PCM is unsigned around 128: 0 gives -1.0, 255 gives 127/128.
    case 8: return (int(p[0]) - 128) / 128.0;
    case 16: return int16_t(le16(p)) / 32768.0;
    // The three bytes go to the top of a 32-bit word and an arithmetic shift back sign-extends
    // them: 00 00 80 gives 0x80000000, then -8388608, then -1.0.
    case 24: return (int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8) / 8388608.0;
    // Only 32 bits reach the default, as open accepts no other integer width.
    default: return int32_t(le32(p)) / 2147483648.0;
  }
}

// The format chunk as far as it was read (at most its first 64 bytes).
struct FormatChunk {
  uint8_t body[kFormatBytesKept] = {};
  size_t size = 0;
};

}  // namespace

std::unique_ptr<WavReader> WavReader::open(const std::string& path, std::string& err) {
  std::unique_ptr<WavReader> reader(new WavReader);
  // Without O_NONBLOCK, opening a FIFO would wait for a writer; no regular file is affected.
  reader->fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (reader->fd_ < 0) {
    err = "Cannot open the file";
    return nullptr;
  }
  struct stat info {};
  if (fstat(reader->fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
    err = "Not a regular file";
    return nullptr;
  }
  // st_size is signed; a size at or below 0 counts as 0, which the length check below refuses.
  const uint64_t fileSize = info.st_size > 0 ? uint64_t(info.st_size) : 0;

  uint8_t header[12];
  if (!reader->pread(header, sizeof header, 0) ||
      (std::memcmp(header, "RIFF", 4) != 0 && std::memcmp(header, "RF64", 4) != 0) ||
      std::memcmp(header + 8, "WAVE", 4) != 0) {
    err = "Not a WAV file";
    return nullptr;
  }
  // Twelve header bytes plus an 8-byte chunk header make 20, so 19 bytes or fewer cannot hold even
  // an empty data chunk.
  if (fileSize <= 19) {
    err = "WAV has no audio data chunk";
    return nullptr;
  }

  FormatChunk format;
  bool haveDs64 = false;
  uint64_t ds64DataSize = 0;
  // Chunks begin after the 12 bytes of id, size and form type.
  uint64_t offset = 12;
  for (;;) {
    uint8_t chunk[8];
    if (!reader->pread(chunk, sizeof chunk, offset)) {
      err = "WAV has no audio data chunk";
      return nullptr;
    }
    const uint32_t size = le32(chunk + 4);
    const uint64_t body = offset + 8;
    if (std::memcmp(chunk, "data", 4) == 0) {
      if (format.size < 16) {
        err = "WAV has no format chunk before its audio";
        return nullptr;
      }
      // Without ds64, an all-ones size stays 4294967295 bytes and is clipped to the file below.
      const uint64_t declared = size == kUnknownSize && haveDs64 ? ds64DataSize : size;
      reader->dataOffset_ = body;
      // With data at byte 44 of a 1,000,044-byte file declaring 0xFFFFFFFF, dataBytes_ becomes
      // 1,000,000.
      reader->dataBytes_ = std::min(fileSize > body ? fileSize - body : 0, declared);
      break;
    }
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      // A longer fmt chunk is kept to 64 bytes; one under 16 makes the data check refuse the file
      // unless a later fmt chunk replaces it.
      format.size = std::min<size_t>(size, kFormatBytesKept);
      if (!reader->pread(format.body, format.size, body)) {
        err = "WAV has no audio data chunk";
        return nullptr;
      }
    } else if (std::memcmp(chunk, "ds64", 4) == 0 && size >= 16) {
      uint8_t ds64[16];
      if (!reader->pread(ds64, sizeof ds64, body)) {
        err = "WAV has no audio data chunk";
        return nullptr;
      }
      haveDs64 = true;
      ds64DataSize = le64(ds64 + 8);
    }
    // Past any chunk but data, an unknown size leaves no way to find the next chunk.
    if (size == kUnknownSize) {
      err = "Chunk with unknown size before the audio data";
      return nullptr;
    }
    // Bodies are padded to even length: a 7-byte chunk at 12 puts the next header at 12 + 8 + 7 +
    // 1 = 28.
    offset = body + size + (size & 1);
    // A next header that would not fit ends the walk, which also stops it on a file without a data
    // chunk.
    if (offset + 8 > fileSize) {
      err = "WAV has no audio data chunk";
      return nullptr;
    }
  }

  // format.size is at least 16 here, so tag, channels, rate and block align come from the file; an
  // extensible chunk under 26 bytes yields code 0 and is refused.
  int code = int16_t(le16(format.body));
  if (code == kFormatExtensible) code = format.size >= 26 ? le16(format.body + 24) : 0;
  const uint32_t channels = le16(format.body + 2);
  const uint32_t blockAlign = le16(format.body + 12);
  if (code != kFormatPcm && code != kFormatFloat) {
    err = "Only PCM and float WAV can be read";
    return nullptr;
  }
  if (channels == 0 || blockAlign == 0 || blockAlign % channels != 0) {
    err = "WAV block size is invalid";
    return nullptr;
  }
  // Two channels with block align 6 give 24 bits; 24-bit samples in 4-byte containers decode as
  // 32.
  const uint32_t bits = blockAlign / channels * 8;
  const bool isFloat = code == kFormatFloat;
  const bool supported = isFloat ? bits == 32 || bits == 64 : bits == 8 || bits == 16 || bits == 24 || bits == 32;
  if (!supported) {
    err = "Unsupported sample width (" + std::to_string(bits) + " bits)";
    return nullptr;
  }
  reader->channels_ = channels;
  reader->sampleRate_ = le32(format.body + 4);
  reader->blockAlign_ = blockAlign;
  reader->bitsPerSample_ = bits;
  reader->isFloat_ = isFloat;
  // Bytes short of a whole frame are dropped: 1,000,001 bytes at block align 4 give 250,000
  // frames.
  reader->frames_ = reader->dataBytes_ / blockAlign;
  return reader;
}

WavReader::~WavReader() {
  if (fd_ >= 0) close(fd_);
}

// Loops because pread may return fewer bytes than asked; 0 means end of file and fails rather than
// looping.
bool WavReader::pread(void* buffer, size_t size, uint64_t offset) const {
  auto* bytes = static_cast<uint8_t*>(buffer);
  while (size > 0) {
    const ssize_t n = ::pread(fd_, bytes, size, off_t(offset));
    // An interrupted read is repeated at the same offset.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= size_t(n);
    offset += uint64_t(n);
  }
  return true;
}

template <typename T>
bool WavReader::read(uint32_t channel, int64_t start, int64_t count, T* out) const {
  if (count < 0 || channel >= channels_) return false;
  // The part of the request inside the file, [first, end), computed without overflow.
  const int64_t first = std::max<int64_t>(start, 0);
  // The sum is capped where it would pass INT64_MAX: start INT64_MAX - 1 with count 5 gives
  // INT64_MAX.
  const int64_t requestEnd = start > std::numeric_limits<int64_t>::max() - count ? std::numeric_limits<int64_t>::max()
                                                                                 : start + count;
  // A negative request end becomes 0 before the unsigned comparison with frames_.
  const int64_t end = int64_t(std::min<uint64_t>(frames_, uint64_t(std::max<int64_t>(requestEnd, 0))));
  // Count 0 and requests wholly before or after the data end here.
  if (first >= end) {
    std::fill(out, out + count, T(0));
    return true;
  }
  // With an overlap, first - start and end - start both lie within 0..count.
  std::fill(out, out + (first - start), T(0));
  std::fill(out + (end - start), out + count, T(0));

  uint8_t buffer[kBatchBytes];
  const uint32_t sampleBytes = bitsPerSample_ / 8;
  const uint32_t sampleOffset = channel * sampleBytes;
  // Whole frames while a batch of them fits, else only the channel's sample of each frame.
  const bool wholeFrames = blockAlign_ <= kBatchBytes;
  // Block align 8 gives batches of 2048 frames; a frame over 16384 bytes is read one sample at a
  // time, with stride 0 since each read lands at the buffer's start.
  const uint64_t batch = wholeFrames ? kBatchBytes / blockAlign_ : 1;
  const uint32_t stride = wholeFrames ? blockAlign_ : 0;
  T* dest = out + (first - start);
  for (uint64_t frame = uint64_t(first); frame < uint64_t(end);) {
    const uint64_t n = std::min<uint64_t>(batch, uint64_t(end) - frame);
    const bool read = wholeFrames ? pread(buffer, n * blockAlign_, dataOffset_ + frame * blockAlign_)
                                  : pread(buffer, sampleBytes, dataOffset_ + frame * blockAlign_ + sampleOffset);
    // Earlier batches stay written in out.
    if (!read) return false;
    const uint8_t* sample = buffer + (wholeFrames ? sampleOffset : 0);
    for (uint64_t i = 0; i < n; ++i, sample += stride) *dest++ = T(decodeSample(sample, bitsPerSample_, isFloat_));
    frame += n;
  }
  return true;
}

bool WavReader::readChannel(uint32_t channel, int64_t start, int64_t count, float* out) const {
  return read(channel, start, count, out);
}

bool WavReader::readChannel(uint32_t channel, int64_t start, int64_t count, double* out) const {
  return read(channel, start, count, out);
}

}  // namespace lm
