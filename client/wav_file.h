#pragma once
// Whole-file WAV reading and writing for the client tools: interleaved float samples in
// memory, 32-bit float WAV on disk (PCM 16/24/32-bit and float files are read).

#include <cstdint>
#include <string>
#include <vector>

namespace lm {

struct WavData {
  uint32_t channels = 0;
  uint32_t sampleRate = 0;
  std::vector<float> samples;  // interleaved
  uint32_t frames() const { return channels ? uint32_t(samples.size() / channels) : 0; }
};

bool readWav(const std::string& path, WavData& wav, std::string& error);
bool writeWav(const std::string& path, const WavData& wav, std::string& error);

}  // namespace lm
