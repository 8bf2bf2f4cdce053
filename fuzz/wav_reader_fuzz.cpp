// The WAV reader. The input is a file (in memory, opened by its /proc path), and open must
// refuse it with the message, or accept it with the format, that a reference reader written
// here from the file format's description finds; every sample read (inside the audio, before
// it, after it, at the ends of the 64-bit frame range, of each channel and one past the last)
// must be the reference's, in float and in double.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/wav_reader.h"
#include "fuzz/fuzz_check.h"

namespace lm {
namespace {

// Little-endian reads built from single bytes, so they need no alignment and give the same value
// on any host; le32 and le64 join two halves, e.g. bytes 01 02 03 04 give 0x04030201.
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) { return uint32_t(le16(p)) | uint32_t(le16(p + 2)) << 16; }
uint64_t le64(const uint8_t* p) { return uint64_t(le32(p)) | uint64_t(le32(p + 4)) << 32; }

// What open is expected to report: a non-empty error on refusal, else the format; dataOffset is
// where frame 0 starts in the file and frames counts whole blocks only.
struct ReferenceWav {
  std::string error;
  uint32_t channels = 0, sampleRate = 0, blockAlign = 0, bits = 0;
  bool isFloat = false;
  uint64_t dataOffset = 0, frames = 0;
};

// Reference: the chunk walk over the bytes in memory.
ReferenceWav referenceOpen(const uint8_t* file, uint64_t size) {
  ReferenceWav wav;
  // Sets the message and returns a copy of the result, so each refusal is a single return.
  auto refuse = [&wav](const char* error) {
    wav.error = error;
    return wav;
  };
  if (size < 12 || (std::memcmp(file, "RIFF", 4) != 0 && std::memcmp(file, "RF64", 4) != 0) ||
      std::memcmp(file + 8, "WAVE", 4) != 0) {
    return refuse("Not a WAV file");
  }
  // The loop's first test at offset 12 would refuse the same way, since a chunk header needs 12 +
  // 8 = 20 bytes.
  if (size <= 19) return refuse("WAV has no audio data chunk");
  std::vector<uint8_t> format;  // the first 64 bytes of the last "fmt " body at most
  bool haveDs64 = false;
  uint64_t ds64DataSize = 0;
  uint64_t dataBytes = 0;
  // Each chunk is an 8-byte header (id, 32-bit size) and a body padded to even length; the walk
  // stops at the first "data" chunk.
  for (uint64_t at = 12;;) {
    if (at + 8 > size) return refuse("WAV has no audio data chunk");
    const uint8_t* id = file + at;
    const uint32_t chunkSize = le32(file + at + 4);
    const uint64_t body = at + 8;
    if (std::memcmp(id, "data", 4) == 0) {
      // The fields read below reach byte 15 of the format body, so a missing or shorter "fmt "
      // chunk refuses here.
      if (format.size() < 16) return refuse("WAV has no format chunk before its audio");
      // A 0xFFFFFFFF data size means the 64-bit size from an earlier ds64 chunk; without one it is
      // taken as it stands.
      const uint64_t declared = chunkSize == 0xFFFFFFFF && haveDs64 ? ds64DataSize : chunkSize;
      wav.dataOffset = body;
      // A data chunk that claims more than the file holds is clipped to the bytes present, e.g.
      // body at 44 in a 100-byte file keeps 56.
      dataBytes = std::min(size - body, declared);
      break;
    }
    if (std::memcmp(id, "fmt ", 4) == 0) {
      // Only the first 64 bytes of the body are kept, but all of them must lie in the file; a
      // later "fmt " chunk replaces an earlier one.
      const uint64_t kept = std::min<uint64_t>(chunkSize, 64);
      if (body + kept > size) return refuse("WAV has no audio data chunk");
      format.assign(file + body, file + body + kept);
    } else if (std::memcmp(id, "ds64", 4) == 0 && chunkSize >= 16) {
      if (body + 16 > size) return refuse("WAV has no audio data chunk");
      haveDs64 = true;
      ds64DataSize = le64(file + body + 8);
    }
    // Comes after the fmt and ds64 handling, so such a chunk is still read before the walk refuses
    // to step over it.
    if (chunkSize == 0xFFFFFFFF) return refuse("Chunk with unknown size before the audio data");
    // Odd sizes carry a pad byte: a 5-byte body at 12 puts the next chunk at 12 + 8 + 5 + 1 = 26.
    at = body + chunkSize + (chunkSize & 1);
  }
  // Read as signed so 0xFFFE reads as -2; the sub-format's first two bytes, at 24, then give the
  // code, and a body shorter than 26 gives 0, which is refused.
  int code = int16_t(le16(format.data()));
  if (code == -2) code = format.size() >= 26 ? le16(format.data() + 24) : 0;
  if (code != 1 && code != 3) return refuse("Only PCM and float WAV can be read");
  const uint32_t channels = le16(format.data() + 2);
  const uint32_t blockAlign = le16(format.data() + 12);
  // The width comes from the block size, not from the header's bits field: 2 channels with
  // blockAlign 6 give 24 bits.
  if (channels == 0 || blockAlign == 0 || blockAlign % channels != 0) return refuse("WAV block size is invalid");
  const uint32_t bits = blockAlign / channels * 8;
  const bool isFloat = code == 3;
  const bool supported = isFloat ? (bits == 32 || bits == 64) : (bits == 8 || bits == 16 || bits == 24 || bits == 32);
  if (!supported) {
    wav.error = "Unsupported sample width (" + std::to_string(bits) + " bits)";
    return wav;
  }
  wav.channels = channels;
  wav.sampleRate = le32(format.data() + 4);
  wav.blockAlign = blockAlign;
  wav.bits = bits;
  wav.isFloat = isFloat;
  // A trailing partial block is dropped: 10 data bytes at blockAlign 4 give 2 frames.
  wav.frames = dataBytes / blockAlign;
  return wav;
}

// Reference: the sample of one channel at one frame, 0 outside the audio.
double referenceSample(const uint8_t* file, const ReferenceWav& wav, uint32_t channel, __int128 frame) {
  // The frame is 128-bit so start + i from any int64 request cannot overflow; frames outside the
  // audio read as 0.
  if (frame < 0 || frame >= __int128(wav.frames)) return 0;
  const uint8_t* p = file + wav.dataOffset + uint64_t(frame) * wav.blockAlign + channel * (wav.bits / 8);
  if (wav.isFloat && wav.bits == 32) {
    float value;
    std::memcpy(&value, p, sizeof value);
    return value;
  }
  if (wav.isFloat) {
    double value;
    std::memcpy(&value, p, sizeof value);
    return value;
  }
  switch (wav.bits) {
    // 8-bit samples are unsigned around 128: 0 gives -1.0, 255 gives 127/128.
    case 8: return (p[0] - 128) / 128.0;
    case 16: return int16_t(le16(p)) / 32768.0;
    case 24: {
      // Sign-extends 24 bits: bytes 00 00 80 give 0x800000, minus 0x1000000 is -8388608, so -1.0.
      int32_t value = int32_t(p[0] | p[1] << 8 | p[2] << 16);
      if (value & 0x800000) value -= 0x1000000;
      return value / 8388608.0;
    }
    default: return int32_t(le32(p)) / 2147483648.0;
  }
}

// NaN samples from the file never compare equal, so two NaNs count as the same.
template <typename T>
bool same(T a, T b) {
  return a == b || (std::isnan(a) && std::isnan(b));
}

template <typename T>
void checkRead(const WavReader& reader, const uint8_t* file, const ReferenceWav& wav, uint32_t channel, int64_t start,
               int64_t count) {
  // Filled with 7 so a refused read must leave every element alone and an accepted one must
  // overwrite all of them, zeros outside the audio included.
  std::vector<T> out(size_t(count), T(7));
  const bool read = reader.readChannel(channel, start, count, out.data());
  LM_FUZZ_CHECK(read == (channel < wav.channels));
  for (int64_t i = 0; i < count; ++i) {
    // The reference value is computed in double and then converted to T, so float reads are held
    // to the double value rounded to float.
    const T expected = read ? T(referenceSample(file, wav, channel, __int128(start) + i)) : T(7);
    LM_FUZZ_CHECK(same(out[size_t(i)], expected));
  }
}

void checkReads(const WavReader& reader, const uint8_t* file, const ReferenceWav& wav) {
  // Caps the first request so it asks for at most 2054 samples.
  constexpr int64_t kMost = 2048;
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  const int64_t frames = int64_t(std::min<uint64_t>(wav.frames, kMost));
  const struct {
    int64_t start, count;
  } requests[] = {{-3, frames + 6}, {frames - 2, 5}, {kMax - 2, 5}, {kMin, 4}, {0, 0}};
  // An accepted file has at least one channel; the last entry is one past the last channel and
  // must be refused.
  for (uint32_t channel : {0u, 1u, wav.channels - 1, wav.channels}) {
    for (const auto& request : requests) {
      checkRead<float>(reader, file, wav, channel, request.start, request.count);
      checkRead<double>(reader, file, wav, channel, request.start, request.count);
    }
  }
  float untouched = 7;
  // A negative count is refused without writing anything.
  LM_FUZZ_CHECK(!reader.readChannel(0, 0, -1, &untouched) && untouched == 7);
}

// The path of an in-memory file holding exactly these bytes.
std::string fileOf(const uint8_t* data, size_t size) {
  // One file for the process, reused for every input; truncating first keeps no bytes of a longer
  // earlier input.
  static const int fd = memfd_create("wav", MFD_CLOEXEC);
  LM_FUZZ_CHECK(fd >= 0 && ftruncate(fd, 0) == 0 && pwrite(fd, data, size, 0) == ssize_t(size));
  return "/proc/self/fd/" + std::to_string(fd);
}

}  // namespace
}  // namespace lm

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lm;
  // The reference reads the input bytes in memory while the reader opens the same bytes through
  // the file path.
  const ReferenceWav expected = referenceOpen(data, size);
  std::string error;
  const std::unique_ptr<WavReader> reader = WavReader::open(fileOf(data, size), error);
  LM_FUZZ_CHECK(!reader == !expected.error.empty());
  if (!reader) {
    LM_FUZZ_CHECK(error == expected.error);
    return 0;
  }
  LM_FUZZ_CHECK(reader->channels() == expected.channels && reader->sampleRate() == expected.sampleRate);
  LM_FUZZ_CHECK(reader->bitsPerSample() == expected.bits && reader->isFloat() == expected.isFloat);
  LM_FUZZ_CHECK(reader->frames() == expected.frames);
  checkReads(*reader, data, expected);
  return 0;
}
