#pragma once
// The audio output server as a process for the tests: started with `audio`, spoken to with
// frames, its events read in order, its standard error kept in a file.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/fx_region_reclaim.h"
#include "tests/support/test_files.h"
#include "tests/support/host_process.h"

namespace lm::test {

constexpr const char* kSox = "/usr/bin/sox";

// A decoder that synthesises `seconds` of a 440 Hz sine on every channel at 48 kHz.
inline std::vector<std::string> toneDecoder(double seconds, uint32_t channels = 2) {
  return {kSox, "-V1", "-n", "-t", "f32", "-r", "48000", "-c", std::to_string(channels), "-", "synth",
          std::to_string(seconds), "sine", "440"};
}
// A decoder written as a shell script; "$SOX" names sox in it.
inline std::vector<std::string> scriptDecoder(const std::string& script) {
  return {"/bin/sh", "-c", "SOX=" + std::string(kSox) + "; " + script};
}
inline Json argvJson(const std::vector<std::string>& argv) {
  Json list = Json::makeArray();
  for (const std::string& arg : argv) list.push(arg);
  return list;
}

class AudioHostTest : public testing::Test {
 protected:
  void SetUp() override {
    alarm(120);  // a hang ends the test program instead of the suite's whole time limit
    if (access(kSox, X_OK) != 0) GTEST_SKIP() << "sox is not installed";
  }
  void TearDown() override {
    // A server still running is killed, which leaves its FX link's region behind.
    host.reset();
    reclaimStaleFxNames();
    alarm(0);
  }

  void startServer(std::vector<std::string> environment = {"LM_AUDIO_NULL=1"}) {
    host = startHost({"audio"}, std::move(environment), stderrPath);
    ASSERT_TRUE(host);
  }

  Json ask(const Json& request) { return host->request(request); }

  Json play(const std::vector<std::string>& decoder, uint32_t gen, uint32_t channels = 2, Json extra = Json{}) {
    Json request{{"cmd", "play"}, {"argv", argvJson(decoder)}, {"channels", channels}, {"gen", gen}};
    if (extra.isObject())
      for (const auto& [key, value] : *extra.obj) request.set(key, value);
    return ask(request);
  }

  // The next event, kept or still to come; Null when the output ends.
  Json nextEvent() {
    if (!host->events().empty()) {
      Json event = host->events().front();
      host->events().pop_front();
      return event;
    }
    Frame frame;
    while (host->readNext(frame)) {
      if (frame.kind != kFrameEvent) continue;
      std::string err;
      return Json::parse(std::string(frame.payload.begin(), frame.payload.end()), err);
    }
    return Json{};
  }
  // Events up to and including the first named `name`.
  std::vector<Json> eventsUntil(const std::string& name) {
    std::vector<Json> events;
    for (Json event = nextEvent(); event.isObject(); event = nextEvent()) {
      events.push_back(event);
      if (event["event"].str() == name) break;
    }
    return events;
  }
  // True when nothing arrives for a while: a round trip after a pause brings no events.
  bool quietFor(std::chrono::milliseconds pause) {
    std::this_thread::sleep_for(pause);
    host->events().clear();
    ask(Json{{"cmd", "hello"}});
    return host->events().empty();
  }
  std::string serverLog() { return readFile(stderrPath); }

  TempFolder folder;
  std::string stderrPath = folder.file("server.log");
  std::unique_ptr<HostClient> host;
};

inline std::vector<Json> named(const std::vector<Json>& events, const std::string& name) {
  std::vector<Json> found;
  for (const Json& event : events)
    if (event["event"].str() == name) found.push_back(event);
  return found;
}

}  // namespace lm::test
