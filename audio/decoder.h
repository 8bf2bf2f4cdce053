#pragma once
// The decoder of one stream: an external program (the application names it) whose standard
// output is headerless interleaved 32-bit float samples at the device rate. A thread of its
// own reads the output and writes the samples into the stream's ring, waiting in 2 ms steps
// while the ring is full, so nothing is dropped. When the output ends, or the program has
// ended and its output holds nothing more (something it started may keep the pipe open), the
// thread reaps the program, keeps its exit code and raises the `done` flag.

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/spsc_ring.h"
#include "core/child_process.h"

namespace lm {

class Decoder {
 public:
  // [control thread] Starts argv (argv[0] a path) and its thread, which is the ring's one
  // producer from now on. Null with err set (the spawn error) when it cannot be started.
  static std::unique_ptr<Decoder> start(const std::vector<std::string>& argv, SpscRing& ring,
                                        std::atomic<bool>& done, std::string& err);
  // [control thread] Stops the thread (killing the program, even one blocked on a full pipe),
  // joins it and reaps the program.
  ~Decoder();
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // [any thread, once `done` is seen] The program's exit code (ChildProcess::wait).
  int exitCode() const { return exitCode_; }
  // [any thread] The last 4096 bytes of its standard error so far. Read when the end of the
  // stream is reported rather than when the program ended, so the error reader has had the
  // time to take in what a program says just before it exits.
  std::string stderrText() const { return proc_->stderrTail(); }

 private:
  Decoder(std::unique_ptr<ChildProcess> proc, SpscRing& ring, std::atomic<bool>& done);
  // [decoder thread] The thread's body.
  void decodeLoop();
  // [decoder thread] Writes all samples into the ring, waiting while it is full; false when
  // stopped first.
  bool deliver(const float* samples, size_t count);

  std::unique_ptr<ChildProcess> proc_;
  SpscRing& ring_;
  std::atomic<bool>& done_;
  std::atomic<bool> stop_{false};
  int exitCode_ = 0;
  std::thread thread_;
};

}  // namespace lm
