#include "core/frame_reader.h"

#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/byte_order.h"

namespace lm {

FrameReader::FrameReader(int fd, size_t bufferSize) : fd_(fd), buffer_(std::max(bufferSize, kFrameHeaderSize)) {}

bool FrameReader::next(Frame& frame) {
  if (!fillAtLeast(kFrameHeaderSize)) return false;
  const uint8_t* header = buffer_.data() + begin_;
  const uint32_t length = loadLE32(header);
  if (length > kMaxFramePayload) return false;
  frame.kind = header[4];
  frame.id = loadLE32(header + 5);
  begin_ += kFrameHeaderSize;

  frame.payload.resize(length);
  const size_t fromBuffer = std::min<size_t>(length, buffered());
  if (fromBuffer > 0) std::memcpy(frame.payload.data(), buffer_.data() + begin_, fromBuffer);
  begin_ += fromBuffer;
  return readRest(frame.payload.data() + fromBuffer, length - fromBuffer);
}

// The rest of a payload is read straight into the frame, and whatever follows it in the pipe
// into the buffer with the same call.
bool FrameReader::readRest(uint8_t* data, size_t missing) {
  if (missing == 0) return true;
  begin_ = end_ = 0;  // everything buffered has been taken
  while (missing > 0) {
    iovec parts[2] = {{data, missing}, {buffer_.data(), buffer_.size()}};
    ssize_t n = readv(fd_, parts, 2);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    if (size_t(n) >= missing) {
      end_ = size_t(n) - missing;
      return true;
    }
    data += n;
    missing -= size_t(n);
  }
  return true;
}

std::vector<uint8_t> FrameReader::takeBuffered() {
  std::vector<uint8_t> bytes(buffer_.begin() + ptrdiff_t(begin_), buffer_.begin() + ptrdiff_t(end_));
  begin_ = end_ = 0;
  return bytes;
}

// Takes whatever the pipe holds, as much as fits, until `count` bytes are buffered.
bool FrameReader::fillAtLeast(size_t count) {
  if (buffered() >= count) return true;
  if (begin_ + count > buffer_.size()) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, buffered());
    end_ -= begin_;
    begin_ = 0;
  }
  while (buffered() < count) {
    ssize_t n = read(fd_, buffer_.data() + end_, buffer_.size() - end_);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    end_ += size_t(n);
  }
  return true;
}

}  // namespace lm
