#pragma once
// Reads frames from a pipe through a buffer of its own: when the peer has sent several frames
// ahead, one system call brings in many of them. Payload bytes not yet buffered are read
// straight into the frame, so large payloads are not copied twice.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/protocol.h"

namespace lm {

class FrameReader {
 public:
  static constexpr size_t kDefaultBufferSize = 256 * 1024;

  explicit FrameReader(int fd, size_t bufferSize = kDefaultBufferSize);

  // False at end of input, on a read error, or when the header announces more than 64 MiB
  // (the payload is then left alone). Reuses frame.payload's capacity.
  bool next(Frame& frame);

  // Bytes read ahead and not yet taken as frames; they are consumed.
  std::vector<uint8_t> takeBuffered();

 private:
  size_t buffered() const { return end_ - begin_; }
  bool fillAtLeast(size_t count);
  bool readRest(uint8_t* data, size_t missing);

  int fd_;
  std::vector<uint8_t> buffer_;
  size_t begin_ = 0;
  size_t end_ = 0;
};

}  // namespace lm
