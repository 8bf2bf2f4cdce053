#pragma once
// Random access to one channel of a WAV file, converted to float or double. Reads classic
// RIFF and RF64 (sizes from "ds64"), integer PCM of 8, 16, 24 and 32 bits and IEEE float of
// 32 and 64 bits, including the extensible format header. The file is never loaded: each read
// issues positioned reads on the open descriptor, so one reader may serve several threads.
//
// Every header field is checked before it is used: a hostile or truncated header is refused
// with a message, and no read ever leaves the file's audio data.

#include <cstdint>
#include <memory>
#include <string>

namespace lm {

class WavReader {
 public:
  // [any thread] Only a regular file is read (a FIFO or a device could block or never end).
  // Null with err set: "Cannot open the file", "Not a regular file", "Not a WAV file", "WAV
  // has no audio data chunk", "Chunk with unknown size before the audio data", "WAV has no
  // format chunk before its audio", "Only PCM and float WAV can be read", "WAV block size is
  // invalid", "Unsupported sample width (N bits)". A data chunk claiming more than the file
  // holds (a writer that never went back to fill its size in) is read to the file's end, in
  // whole frames.
  static std::unique_ptr<WavReader> open(const std::string& path, std::string& err);
  ~WavReader();
  WavReader(const WavReader&) = delete;
  WavReader& operator=(const WavReader&) = delete;

  // [any thread] out[0..count) = channel's samples of frames start .. start + count - 1;
  // frames outside the file read as 0. False when count < 0 or the channel does not exist
  // (out untouched), or when a read fails (what was converted so far stays).
  bool readChannel(uint32_t channel, int64_t start, int64_t count, float* out) const;
  bool readChannel(uint32_t channel, int64_t start, int64_t count, double* out) const;

  uint32_t channels() const { return channels_; }
  uint32_t sampleRate() const { return sampleRate_; }
  uint64_t frames() const { return frames_; }
  // The container width of one sample (block align / channels x 8), which decides the decoding.
  uint32_t bitsPerSample() const { return bitsPerSample_; }
  bool isFloat() const { return isFloat_; }

 private:
  WavReader() = default;
  // Reads exactly size bytes at offset (looping over partial reads); false on a short read.
  bool pread(void* buffer, size_t size, uint64_t offset) const;
  template <typename T>
  bool read(uint32_t channel, int64_t start, int64_t count, T* out) const;

  uint32_t channels_ = 0;
  uint32_t sampleRate_ = 0;
  uint32_t bitsPerSample_ = 0;
  bool isFloat_ = false;
  uint32_t blockAlign_ = 0;
  int fd_ = -1;
  uint64_t dataOffset_ = 0;
  uint64_t dataBytes_ = 0;
  uint64_t frames_ = 0;
};

}  // namespace lm
