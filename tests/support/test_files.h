#pragma once
// Files for the audio tests: WAV files built byte by byte (so a header can say anything),
// written in a temporary folder that is removed with the fixture, and read back whole.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace lm::test {

inline std::string le16(uint16_t v) { return std::string{char(v & 0xFF), char(v >> 8)}; }
inline std::string le32(uint32_t v) { return le16(uint16_t(v)) + le16(uint16_t(v >> 16)); }
inline std::string le64(uint64_t v) { return le32(uint32_t(v)) + le32(uint32_t(v >> 32)); }

inline std::string chunk(const std::string& id, const std::string& body) {
  std::string bytes = id + le32(uint32_t(body.size())) + body;
  if (body.size() % 2) bytes += '\0';
  return bytes;
}
// A chunk whose header states `size` whatever the body holds.
inline std::string chunkClaiming(const std::string& id, uint32_t size, const std::string& body) {
  return id + le32(size) + body;
}

// The 16-byte format body (code 1 PCM, 3 float, 0xFFFE extensible + 24 more bytes).
inline std::string formatBody(uint16_t code, uint16_t channels, uint32_t rate, uint16_t blockAlign, uint16_t bits) {
  return le16(code) + le16(channels) + le32(rate) + le32(rate * blockAlign) + le16(blockAlign) + le16(bits);
}
inline std::string extensibleBody(uint16_t subFormat, uint16_t channels, uint32_t rate, uint16_t blockAlign,
                                  uint16_t bits) {
  return formatBody(0xFFFE, channels, rate, blockAlign, bits) + le16(22) + le16(bits) + le32(0) + le16(subFormat) +
         std::string(14, '\x01');
}

inline std::string riff(const std::string& chunks, const char* magic = "RIFF") {
  return std::string(magic) + le32(uint32_t(chunks.size() + 4)) + "WAVE" + chunks;
}

// The samples' bytes as a WAV file's data holds them (32- or 64-bit float, little-endian).
template <typename Sample = float>
inline std::string floatBytes(const std::vector<Sample>& samples) {
  std::string bytes(samples.size() * sizeof(Sample), '\0');
  std::memcpy(bytes.data(), samples.data(), bytes.size());
  return bytes;
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

class TempFolder {
 public:
  TempFolder() {
    char pattern[] = "/tmp/lm-audio-test-XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~TempFolder() { std::filesystem::remove_all(path_); }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  std::string write(const std::string& name, const std::string& bytes) const {
    std::ofstream(file(name), std::ios::binary) << bytes;
    return file(name);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace lm::test
