// Baseline for the pipe benchmarks: returns every frame as it came, with the same reader and
// writer as the server, and does nothing else.
#include "core/protocol.h"

int main() {
  lm::Frame frame;
  while (lm::readFrame(0, frame)) lm::writeFrame(1, frame.kind, frame.id, frame.payload.data(), frame.payload.size());
}
