#include "client/wav_file.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include "core/byte_order.h"

namespace lm {
namespace {

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;
constexpr uint16_t kFormatExtensible = 0xFFFE;

float pcmSample(const uint8_t* p, uint16_t bits) {
  switch (bits) {
    case 16:
      return float(int16_t(loadLE16(p))) / 32768.0f;
    case 24:
      return float(int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8) / 8388608.0f;
    default:
      return float(double(int32_t(loadLE32(p))) / 2147483648.0);
  }
}

}  // namespace

bool readWav(const std::string& path, WavData& wav, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open " + path;
    return false;
  }
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) || std::memcmp(bytes.data() + 8, "WAVE", 4)) {
    error = path + " is not a WAV file";
    return false;
  }
  uint16_t format = 0, bits = 0;
  wav = WavData{};
  for (size_t at = 12; at + 8 <= bytes.size();) {
    const uint8_t* chunk = bytes.data() + at;
    size_t size = std::min<size_t>(loadLE32(chunk + 4), bytes.size() - at - 8);
    const uint8_t* body = chunk + 8;
    if (!std::memcmp(chunk, "fmt ", 4) && size >= 16) {
      format = loadLE16(body);
      wav.channels = loadLE16(body + 2);
      wav.sampleRate = loadLE32(body + 4);
      bits = loadLE16(body + 14);
      if (format == kFormatExtensible && size >= 26) format = loadLE16(body + 24);
    } else if (!std::memcmp(chunk, "data", 4)) {
      bool supported = wav.channels > 0 && ((format == kFormatFloat && bits == 32) ||
                                            (format == kFormatPcm && (bits == 16 || bits == 24 || bits == 32)));
      if (!supported) {
        error = path + ": only 16, 24 or 32-bit PCM and 32-bit float WAV files are supported";
        return false;
      }
      size_t bytesPerSample = bits / 8;
      size_t count = size / bytesPerSample / wav.channels * wav.channels;
      wav.samples.resize(count);
      for (size_t i = 0; i < count; ++i) {
        const uint8_t* p = body + i * bytesPerSample;
        if (format == kFormatFloat)
          std::memcpy(&wav.samples[i], p, 4);
        else
          wav.samples[i] = pcmSample(p, bits);
      }
      return true;
    }
    at += 8 + size + (size & 1);
  }
  error = path + " has no audio data";
  return false;
}

bool writeWav(const std::string& path, const WavData& wav, std::string& error) {
  const uint32_t dataBytes = uint32_t(wav.samples.size() * 4);
  uint8_t header[44] = {};
  std::memcpy(header, "RIFF", 4);
  storeLE32(header + 4, 36 + dataBytes);
  std::memcpy(header + 8, "WAVEfmt ", 8);
  storeLE32(header + 16, 16);
  storeLE16(header + 20, kFormatFloat);
  storeLE16(header + 22, uint16_t(wav.channels));
  storeLE32(header + 24, wav.sampleRate);
  storeLE32(header + 28, wav.sampleRate * wav.channels * 4);
  storeLE16(header + 32, uint16_t(wav.channels * 4));
  storeLE16(header + 34, 32);
  std::memcpy(header + 36, "data", 4);
  storeLE32(header + 40, dataBytes);

  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(header), sizeof header);
  out.write(reinterpret_cast<const char*>(wav.samples.data()), std::streamsize(dataBytes));
  if (!out) {
    error = "cannot write " + path;
    return false;
  }
  return true;
}

}  // namespace lm
