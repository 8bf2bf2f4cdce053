#pragma once
// Protocol client for lm-plugin-host: starts the executable (any mode) as a child with pipes on
// its standard input and output, sends requests with ids and returns the reply to an id while
// keeping the events that arrive meanwhile. Used by the tests, the benchmarks and lmctl.

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/frame_reader.h"
#include "core/json.h"
#include "core/protocol.h"

namespace lm {

struct HostOptions {
  std::string binary;                    // path of lm-plugin-host
  std::vector<std::string> arguments;    // after the binary: the mode word and its arguments
  std::vector<std::string> environment;  // extra "NAME=value" entries
  std::string stderrPath;                // the child's standard error goes here when set
  bool stderrAppend = false;             // added to the file (a log that several children share)
};

class HostClient {
 public:
  // Null with error set when the child cannot be started.
  static std::unique_ptr<HostClient> start(const HostOptions& options, std::string& error);
  ~HostClient();

  HostClient(const HostClient&) = delete;
  HostClient& operator=(const HostClient&) = delete;

  pid_t pid() const { return pid_; }
  // The smaller capacity of the two pipes: unread bytes each can hold before a writer blocks.
  size_t pipeBytes() const { return pipeBytes_; }

  // Sends a kind-1 request with a fresh id and returns that id.
  uint32_t send(const Json& request);
  // Sends a raw frame as given; false when the child no longer reads.
  bool sendFrame(uint8_t kind, uint32_t id, const void* data, size_t size);
  // Sends an interleaved audio block (kind 2) with a fresh id and returns that id.
  uint32_t sendAudio(uint32_t channels, uint32_t frames, double position, const float* samples);

  // Reads frames until the one with this id arrives (kind 1 or 2); events met on the way are
  // kept in events(). False when the child's output ends first.
  bool waitFor(uint32_t id, Frame& reply);
  // send + waitFor + parse; a missing reply gives {"error":"no reply"}.
  Json request(const Json& request);
  // Everything the child writes until it closes its output (command-line modes).
  std::string readAll();
  // Next frame of any kind (events included, not kept); false at end of output.
  bool readNext(Frame& frame);

  std::deque<Json>& events() { return events_; }

  // Stops reading the child's output: its next frame write fails.
  void closeOutput();
  // Closes the child's standard input and waits for it: the exit status, or 128 + signal.
  int closeAndWait();
  // Waits for the child to end on its own.
  int wait();
  // Whether the child still runs (it is reaped once it has ended).
  bool running();

 private:
  HostClient() = default;
  uint32_t nextId() { return ++lastId_; }

  pid_t pid_ = -1;
  int toChild_ = -1;
  int fromChild_ = -1;
  std::optional<FrameReader> reader_;
  uint32_t lastId_ = 0;
  int exitStatus_ = -1;
  std::deque<Json> events_;
  size_t pipeBytes_ = 0;
};

}  // namespace lm
