// Baseline for the pipe benchmarks: returns every frame as it came, with the same reader and
// writer as the server, and does nothing else.
#include "core/frame_reader.h"

int main() {
  lm::FrameReader input(0);
  lm::Frame frame;
  while (input.next(frame)) lm::writeFrame(1, frame.kind, frame.id, frame.payload.data(), frame.payload.size());
}
