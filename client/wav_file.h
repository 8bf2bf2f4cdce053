#pragma once
// Whole-file audio reading and writing for the client tools, through libsndfile: interleaved
// float samples in memory; on disk any format libsndfile reads, and written in the format the
// output's extension names (32-bit float unless the format has none).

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

// [any thread] The extensions an output may have, as a user reads them: ".wav, .rf64, …".
std::string writableExtensions();

// [any thread] Whether writeWav could write `path`: its extension names a known format that
// takes this channel count and rate (0 for either: not known yet), and the file can be opened
// for writing. Nothing is changed on disk. False with error set, with the system's reason.
bool canWriteAudio(const std::string& path, uint32_t channels, uint32_t sampleRate, std::string& error);

// [any thread] Reads a whole file of any format libsndfile knows.
bool readWav(const std::string& path, WavData& wav, std::string& error);
// [any thread] Writes the file in the format its extension names (canWriteAudio).
bool writeWav(const std::string& path, const WavData& wav, std::string& error);

}  // namespace lm
