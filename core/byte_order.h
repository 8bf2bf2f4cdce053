#pragma once
// Little-endian integers in byte buffers, read and written byte by byte so that any alignment
// works: the frame and audio-block headers, WAV files and the VST 3 settings blob all use them.

#include <cstdint>

namespace lm {

// [any thread]
inline uint16_t loadLE16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t loadLE32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void storeLE16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline void storeLE32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

}  // namespace lm
