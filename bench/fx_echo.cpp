// Baseline for the link benchmarks: attaches to a region as the plugin host does and answers
// every wake-up by marking all submitted blocks consumed, with the same realtime promotion
// and nothing else, so that the link's round trip can be set against the bare cost of the
// semaphore and the shared counters between two processes. Ends when the region says stop.
#include <cstdio>

#include "core/fx_region.h"
#include "link/realtime_thread.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fx_echo REGION\n");
    return 2;
  }
  std::string error;
  auto region = lm::FxRegion::open(argv[1], error);
  if (!region) {
    std::fprintf(stderr, "fx_echo: %s\n", error.c_str());
    return 1;
  }
  lm::promoteAudioThread(region->layout.frames / 48000.0);
  lm::FxHeader& header = *region->header;
  header.running.store(1);
  while (header.stop.load() == 0) {
    region->wait();
    header.consumed.store(header.written.load(std::memory_order_acquire), std::memory_order_release);
  }
  header.running.store(0);
}
