// The audio output server as the application meets it, on the null backend: its commands
// and their errors, streams from real decoder programs with their events, stale stops,
// fire-and-forget requests and the end of input.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <fstream>
#include <set>

#include "core/fx_region.h"
#include "tests/audio/audio_host.h"
#include "tests/support/eventually.h"

namespace lm::test {
namespace {

constexpr uint32_t kRate = 48000;

Json parse(const std::string& text) {
  std::string err;
  return Json::parse(text, err);
}

// The children of a process, from /proc.
std::set<pid_t> childrenOf(pid_t pid) {
  std::set<pid_t> children;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  if (DIR* dir = opendir(tasks.c_str())) {
    while (dirent* entry = readdir(dir)) {
      std::ifstream in(tasks + "/" + entry->d_name + "/children");
      for (pid_t child; in >> child;) children.insert(child);
    }
    closedir(dir);
  }
  return children;
}

bool processExists(pid_t pid) {
  struct stat info;
  return stat(("/proc/" + std::to_string(pid)).c_str(), &info) == 0;
}

class AudioServerTest : public AudioHostTest {
 protected:
  void SetUp() override {
    AudioHostTest::SetUp();
    if (IsSkipped()) return;
    startServer();
  }
};

TEST_F(AudioServerTest, CommandsAnswerAsTheApplicationExpects) {
  struct Case {
    std::string request;
    std::string reply;
  } cases[] = {
      {R"({"cmd":"dance"})", R"({"error":"Unknown command: dance"})"},
      {R"({"cmd":"listDevices"})", R"({"devices":[{"isDefault":true,"name":"NULL Playback Device"}]})"},
      {R"({"cmd":"stop"})", R"({})"},
      {R"({"cmd":"stop","gen":3})", R"({"stale":true})"},
      {R"({"cmd":"play"})", R"({"error":"Bad play request"})"},
      {R"({"cmd":"play","argv":["/bin/true"],"channels":0})", R"({"error":"Bad play request"})"},
      {R"({"cmd":"play","argv":["/bin/true"],"channels":2,"lanes":129})", R"({"error":"Bad play request"})"},
      {R"({"cmd":"play","argv":["/nonexistent/decoder"],"channels":2})",
       R"({"error":"Could not start /nonexistent/decoder: No such file or directory"})"},
      {R"({"cmd":"play","argv":["/bin/true"],"channels":2,"fx":true})",
       R"({"error":"The plugin link is not set up for this file"})"},
      {R"({"cmd":"mixer","gains":[1],"panL":[1]})", R"({"error":"Bad mixer state"})"},
      {R"({"cmd":"mixer","gains":[1],"panL":[1],"panR":[0],"outs":2,"route":[1]})", R"({"error":"Bad mixer route"})"},
      {R"({"cmd":"mixer","gains":[1],"panL":[1],"panR":[0],"busFrom":[0],"busCoef":[1],"busInputs":1})",
       R"({"error":"Bad mixer buses"})"},
      {R"({"cmd":"mixer","gains":[1e39,1],"panL":[1,0],"panR":[0,1]})",
       R"({"error":"Mixer values must be finite 32-bit numbers"})"},
      {R"({"cmd":"mixer","gains":[1,1],"panL":[1,0],"panR":[0,1]})", R"({})"},
      {R"({"cmd":"openDevice","bufferFrames":512})",
       R"({"backend":"Null","bufferFrames":512,"exclusive":false,"latencyFrames":1536,"name":"NULL Playback Device","outputs":2,"sampleRate":48000})"},
      {R"({"cmd":"openDevice","name":"No such output","exclusive":true,"bufferFrames":256})",
       R"({"backend":"Null","bufferFrames":256,"exclusive":true,"latencyFrames":512,"name":"NULL Playback Device","outputs":2,"sampleRate":48000})"},
      {R"({"cmd":"openDevice","wide":true})",
       R"({"backend":"Null","bufferFrames":256,"exclusive":false,"latencyFrames":768,"name":"NULL Playback Device","outputs":2,"sampleRate":48000})"},
  };
  for (const Case& c : cases) EXPECT_EQ(ask(parse(c.request)).dump(), c.reply) << c.request;

  const Json hello = ask(Json{{"cmd", "hello"}});
  EXPECT_EQ(hello["mode"].str(), "audio");
  EXPECT_EQ(hello["version"].str(), "1");
  EXPECT_EQ(hello["pid"].numVal, double(host->pid()));
}

// A period past what a device uses is bounded to the longest one: a few billion frames once
// exhausted the memory, 20 s periods tripped the stall watch. Infinity is no number of
// frames: the default.
TEST_F(AudioServerTest, AskedPeriodsPastTheLongestAreBounded) {
  struct Case {
    const char* frames;
    double granted;
  } cases[] = {{"8193", 8192}, {"960000", 8192}, {"536870912", 8192}, {"4294967295", 8192}, {"1e12", 8192}, {"1e309", 256}};
  for (const Case& c : cases) {
    const Json device = ask(parse(std::string(R"({"cmd":"openDevice","bufferFrames":)") + c.frames + "}"));
    EXPECT_EQ(device["bufferFrames"].numVal, c.granted) << c.frames << ": " << device.dump();
  }
}

// Regions are named after the process and a serial from 1, replacing what a crashed earlier
// process of the same id left behind; a stream asks for one of its own width with a host
// attached to it.
TEST_F(AudioServerTest, FxCreateMakesNamedRegionsThatPlayChecks) {
  const std::string prefix = "/lmfx-" + std::to_string(host->pid()) + "-";
  const int stale = shm_open((prefix + "1").c_str(), O_CREAT | O_RDWR, 0600);
  ASSERT_GE(stale, 0);
  close(stale);
  sem_t* staleSemaphore = sem_open((prefix + "1s").c_str(), O_CREAT, 0600, 3);
  ASSERT_NE(staleSemaphore, SEM_FAILED);
  sem_close(staleSemaphore);
  struct Case {
    std::string request;
    std::string reply;
  } cases[] = {
      {R"({"cmd":"fxCreate"})", R"({"error":"Bad channel count"})"},
      {R"({"cmd":"fxCreate","channels":129})", R"({"error":"Bad channel count"})"},
      {R"({"cmd":"fxCreate","channels":4})", R"({"blockFrames":64,"name":")" + prefix + R"(1","slots":64})"},
      {R"({"cmd":"fxCreate","channels":2.7})", R"({"blockFrames":64,"name":")" + prefix + R"(2","slots":64})"},
      {R"({"cmd":"play","argv":["/bin/true"],"channels":2,"lanes":4,"fx":true})",
       R"({"error":"The plugin link is not set up for this file"})"},
      {R"({"cmd":"play","argv":["/bin/true"],"channels":2,"fx":true})",
       R"({"error":"The plugin sandbox is not attached"})"},
      {R"({"cmd":"fxDetach"})", R"({})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ask(parse(c.request)).dump(), c.reply) << c.request;
    if (&c != &cases[2]) continue;
    // The first region, in place of the stale one: its own layout and a fresh semaphore.
    std::string error;
    const auto first = FxRegion::open(prefix + "1", error);
    ASSERT_TRUE(first) << error;
    EXPECT_EQ(first->layout.channels, 4u);
    sem_t* semaphore = sem_open((prefix + "1s").c_str(), 0);
    int count = -1;
    sem_getvalue(semaphore, &count);
    sem_close(semaphore);
    EXPECT_EQ(count, 0) << "the stale semaphore was kept";
  }

  // The creator removes what it created: the replaced region at once, the last one at the end.
  const std::string shm = "/dev/shm" + prefix;
  EXPECT_NE(access((shm + "1").c_str(), F_OK), 0);
  EXPECT_EQ(access((shm + "2").c_str(), F_OK), 0);
  EXPECT_EQ(host->closeAndWait(), 0);
  EXPECT_NE(access((shm + "2").c_str(), F_OK), 0);
  EXPECT_NE(access(("/dev/shm/sem." + prefix.substr(1) + "2s").c_str(), F_OK), 0);
}

// A killed server cannot remove its region and semaphore; the next server's first region
// takes them away.
TEST_F(AudioServerTest, AKilledServersRegionGoesWithTheNextServersFirst) {
  auto killed = startHost({"audio"}, {"LM_AUDIO_NULL=1"});
  ASSERT_TRUE(killed);
  const std::string name = killed->request(Json{{"cmd", "fxCreate"}, {"channels", 2}})["name"].str();
  const std::string files[] = {"/dev/shm" + name, "/dev/shm/sem." + name.substr(1) + "s"};
  for (const std::string& file : files) ASSERT_EQ(access(file.c_str(), F_OK), 0) << file;
  killed.reset();  // SIGKILL

  EXPECT_FALSE(ask(Json{{"cmd", "fxCreate"}, {"channels", 2}}).has("error"));
  for (const std::string& file : files) EXPECT_NE(access(file.c_str(), F_OK), 0) << file;
}

TEST_F(AudioServerTest, FramesThatAreNotJsonRequestsAreRefused) {
  const std::string notAnObject = "[1,2]";
  ASSERT_TRUE(host->sendFrame(kFrameJson, 41, notAnObject.data(), notAnObject.size()));
  const float block[6] = {};
  ASSERT_TRUE(host->sendFrame(kFrameAudio, 42, block, sizeof block));
  Frame reply;
  ASSERT_TRUE(host->waitFor(41, reply));
  EXPECT_EQ(std::string(reply.payload.begin(), reply.payload.end()), R"({"error":"Request is not a JSON object"})");
  ASSERT_TRUE(host->waitFor(42, reply));
  EXPECT_EQ(reply.kind, kFrameJson);
  EXPECT_EQ(std::string(reply.payload.begin(), reply.payload.end()),
            R"({"error":"The audio engine takes JSON commands only"})");
}

// No "openDevice" first: the default output opens with a 128-frame period, shared, stereo.
TEST_F(AudioServerTest, PlayBeforeAnyOpenDeviceOpensTheDefaultOutput) {
  EXPECT_EQ(play(toneDecoder(0.1), 1).dump(), R"({"sampleRate":48000})");
  EXPECT_EQ(named(eventsUntil("ended"), "ended").size(), 1u);
  EXPECT_NE(serverLog().find("audio: opened NULL Playback Device (shared) at 48000 Hz, 3 x 128 frames"),
            std::string::npos)
      << serverLog();
}

// primed (after statuses of the priming, if any), statuses with a rising clock and meters,
// one last status, then "ended" with the decoder's exit code and what it said on standard
// error; nothing after that.
TEST_F(AudioServerTest, AStreamReportsPrimedStatusesOneFinalStatusAndEnded) {
  const Json device = ask(Json{{"cmd", "openDevice"}, {"bufferFrames", 256}});
  const double latency = device["latencyFrames"].numVal;
  ASSERT_EQ(play(scriptDecoder("echo 'decoder says goodbye' >&2; $SOX -V1 -n -t f32 -r 48000 -c 2 - synth 0.5 sine "
                               "440; exit 3"),
                 9)
                .dump(),
            R"({"sampleRate":48000})");
  const std::vector<Json> events = eventsUntil("ended");
  ASSERT_EQ(named(events, "primed").size(), 1u);
  const Json primed = named(events, "primed").front();
  for (const Json& event : events) {
    if (event["event"].str() == "primed") break;
    EXPECT_EQ(event["event"].str(), "status");
  }
  ASSERT_GE(events.size(), 4u);
  const Json& last = events[events.size() - 2];
  EXPECT_EQ(last["event"].str(), "status");
  EXPECT_FALSE(last["running"].boolVal);

  // Between periods the clock runs on by extrapolation, by at most four latencies.
  const double overshoot = 4 * latency / kRate;
  double clock = 0;
  bool metered = false;
  for (const Json& status : named(events, "status")) {
    EXPECT_EQ(status["gen"].numVal, 9);
    EXPECT_GE(status["clock"].numVal, clock - overshoot);
    clock = std::max(clock, status["clock"].numVal);
    if (status.has("meters")) {
      metered = true;
      EXPECT_EQ(status["meters"]["pre"].array().size(), 2u);
      EXPECT_EQ(status["meters"]["out"].array().size(), 2u);
      EXPECT_GT(status["meters"]["pre"].array()[0].numVal, 0.9);  // sox's full-scale sine
    }
  }
  EXPECT_TRUE(metered);
  // The clock of the last status minus the primed one is the stream's length less the
  // output latency: every decoded frame was played.
  const double played = (last["clock"].numVal - primed["clock"].numVal) * kRate + latency;
  EXPECT_NEAR(played, 0.5 * kRate, 1.0);

  const Json& ended = events.back();
  EXPECT_EQ(ended["gen"].numVal, 9);
  EXPECT_EQ(ended["code"].numVal, 3);
  EXPECT_EQ(ended["stderr"].str(), "decoder says goodbye\n");
  EXPECT_TRUE(quietFor(std::chrono::milliseconds(200)));
}

// The decoder stops writing for half a second: the stream runs dry, counts an underrun, waits
// for 0.15 s of audio and resumes; nothing decoded is lost.
TEST_F(AudioServerTest, AStallingDecoderUnderrunsThenReprimes) {
  const double latency = ask(Json{{"cmd", "openDevice"}, {"bufferFrames", 256}})["latencyFrames"].numVal;
  const std::string burst = "$SOX -V1 -n -t f32 -r 48000 -c 2 - synth 0.3 sine 440";
  play(scriptDecoder(burst + "; sleep 0.5; " + burst), 4);
  const std::vector<Json> events = eventsUntil("ended");
  const std::vector<Json> statuses = named(events, "status");
  size_t dry = statuses.size(), resumed = statuses.size();
  for (size_t i = 0; i < statuses.size(); ++i) {
    if (dry == statuses.size() && statuses[i]["xruns"].numVal >= 1 && !statuses[i]["running"].boolVal) dry = i;
    if (dry < i && resumed == statuses.size() && statuses[i]["running"].boolVal) resumed = i;
  }
  EXPECT_LT(dry, statuses.size()) << "no underrun was reported";
  EXPECT_LT(resumed, statuses.size()) << "playback did not resume";
  EXPECT_EQ(named(events, "primed").size(), 1u);
  EXPECT_EQ(events.back()["code"].numVal, 0);
  const double played = (statuses.back()["clock"].numVal - named(events, "primed").front()["clock"].numVal) * kRate + latency;
  EXPECT_NEAR(played, 0.6 * kRate, 1.0);
}

TEST_F(AudioServerTest, ADecoderThatFailsEndsTheStreamWithItsCodeAndMessage) {
  play(scriptDecoder("echo 'cannot decode this file' >&2; exit 2"), 6);
  const std::vector<Json> events = eventsUntil("ended");
  EXPECT_TRUE(named(events, "primed").empty());
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[events.size() - 2]["event"].str(), "status");
  EXPECT_EQ(events.back()["code"].numVal, 2);
  EXPECT_EQ(events.back()["stderr"].str(), "cannot decode this file\n");
}

TEST_F(AudioServerTest, AStopForAnEarlierStreamLeavesTheNewerOnePlaying) {
  play(toneDecoder(60), 5);
  ASSERT_EQ(eventsUntil("primed").back()["gen"].numVal, 5);
  EXPECT_EQ(ask(Json{{"cmd", "stop"}, {"gen", 4}}).dump(), R"({"stale":true})");
  const Json status = nextEvent();
  EXPECT_EQ(status["event"].str(), "status");
  EXPECT_EQ(status["gen"].numVal, 5);
  EXPECT_EQ(ask(Json{{"cmd", "stop"}, {"gen", 5}}).dump(), "{}");
  EXPECT_TRUE(quietFor(std::chrono::milliseconds(200)));
}

// A decoder starts a process that leaves its group, out of reach of the kill, holding the
// pipe open: a decoder that has ended ends its stream, and "stop" waits for none of it.
TEST_F(AudioServerTest, AProcessADecoderStartedOutsideItsGroupHoldsNothingUp) {
  const std::string pidFile = folder.file("escaped.pid");
  // The decoder goes on once the process has left its group: its end would kill it before.
  const std::string escape = "setsid sh -c 'echo $$ > " + pidFile + ".part; mv " + pidFile + ".part " + pidFile +
                             "; exec sleep 1000' & while [ ! -e " + pidFile + " ]; do sleep 0.01; done; ";
  struct Case {
    const char* name;
    const char* rest;
    bool ends;
  } cases[] = {{"the decoder ends", "exit 0", true}, {"the decoder runs on", "exec sleep 1000", false}};
  uint32_t gen = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unlink(pidFile.c_str());
    play(scriptDecoder(escape + c.rest), ++gen);
    ASSERT_TRUE(eventually([&] { return access(pidFile.c_str(), F_OK) == 0; }));
    const pid_t escaped = pid_t(std::stoi(readFile(pidFile)));
    if (c.ends) {
      EXPECT_EQ(eventsUntil("ended").back()["gen"].numVal, gen);
    }
    EXPECT_EQ(ask(Json{{"cmd", "stop"}}).dump(), "{}");
    kill(escaped, SIGKILL);
  }
  EXPECT_EQ(host->closeAndWait(), 0);
}

// "stop" without "gen" stops whatever stream plays.
TEST_F(AudioServerTest, AStopWithoutGenStopsTheStreamThatPlays) {
  play(toneDecoder(60), 5);
  ASSERT_EQ(eventsUntil("primed").back()["gen"].numVal, 5);
  EXPECT_EQ(ask(Json{{"cmd", "stop"}}).dump(), "{}");
  EXPECT_TRUE(quietFor(std::chrono::milliseconds(200)));
  EXPECT_EQ(ask(Json{{"cmd", "hello"}})["mode"].str(), "audio");
}

// A linked stream's statuses say how far ahead the link runs: with 512-frame periods, eight
// blocks and two more. A new region stops the stream.
TEST_F(AudioServerTest, ALinkedStreamReportsTheLinksLeadInItsStatuses) {
  ASSERT_FALSE(ask(Json{{"cmd", "openDevice"}, {"bufferFrames", 512}}).has("error"));
  const std::string name = ask(Json{{"cmd", "fxCreate"}, {"channels", 2}})["name"].str();
  std::string error;
  const auto region = FxRegion::open(name, error);
  ASSERT_TRUE(region) << error;
  region->header->running.store(1);  // the test stands for an attached host that processes nothing
  ASSERT_EQ(play(toneDecoder(60), 3, 2, Json{{"fx", true}}).dump(), R"({"sampleRate":48000})");
  const Json status = eventsUntil("status").back();
  EXPECT_EQ(status["gen"].numVal, 3);
  EXPECT_EQ(status["fxLeadFrames"].numVal, 640);
  EXPECT_EQ(status["fxLatency"].numVal, 0);
  EXPECT_TRUE(status["fx"].boolVal);

  EXPECT_FALSE(ask(Json{{"cmd", "fxCreate"}, {"channels", 2}}).has("error"));
  EXPECT_TRUE(quietFor(std::chrono::milliseconds(200)));
  EXPECT_EQ(ask(Json{{"cmd", "hello"}})["mode"].str(), "audio");
}

TEST_F(AudioServerTest, RequestsWithIdZeroAreCarriedOutButNeverAnswered) {
  const std::string playText =
      Json{{"cmd", "play"}, {"argv", argvJson(toneDecoder(0.2))}, {"channels", 2}, {"gen", 12}}.dump();
  const std::string unknown = R"({"cmd":"dance"})";
  const float block[4] = {};
  ASSERT_TRUE(host->sendFrame(kFrameJson, 0, playText.data(), playText.size()));
  ASSERT_TRUE(host->sendFrame(kFrameJson, 0, unknown.data(), unknown.size()));
  ASSERT_TRUE(host->sendFrame(kFrameAudio, 0, block, sizeof block));
  EXPECT_EQ(eventsUntil("primed").back()["gen"].numVal, 12);
  const uint32_t helloId = host->send(Json{{"cmd", "hello"}});
  for (Frame frame; host->readNext(frame);) {
    if (frame.kind == kFrameEvent) continue;
    EXPECT_EQ(frame.id, helloId);  // the first reply of all
    break;
  }
}

// A new device while a stream plays: the stream stops and the change is reported with the
// new device.
TEST_F(AudioServerTest, OpeningADeviceDuringAStreamReportsAChangedDevice) {
  play(toneDecoder(60), 2);
  eventsUntil("primed");
  ask(Json{{"cmd", "openDevice"}, {"bufferFrames", 512}});
  const std::vector<Json> events = eventsUntil("device");
  const Json& change = events.back();
  EXPECT_EQ(change["state"].str(), "changed");
  EXPECT_EQ(change["device"]["bufferFrames"].numVal, 512);
  EXPECT_TRUE(quietFor(std::chrono::milliseconds(200)));
}

// Lanes beyond the file's channels are silent rows of the mixer.
TEST_F(AudioServerTest, LanesWiderThanTheFileAreSilentRows) {
  play(toneDecoder(0.3), 3, 2, Json{{"lanes", 4}});
  bool metered = false;
  for (const Json& status : named(eventsUntil("ended"), "status")) {
    if (!status.has("meters")) continue;
    metered = true;
    const Json::ArrayType& pre = status["meters"]["pre"].array();
    ASSERT_EQ(pre.size(), 4u);
    EXPECT_GT(pre[1].numVal, 0.9);
    EXPECT_EQ(pre[2].numVal, 0);
    EXPECT_EQ(pre[3].numVal, 0);
  }
  EXPECT_TRUE(metered);
}

// Muted by "mixer" before the first stream, the next stream of the same width stays muted.
TEST_F(AudioServerTest, TheLastMixCarriesOverToTheNextStreamOfItsWidth) {
  ASSERT_EQ(ask(parse(R"({"cmd":"mixer","gains":[0,0],"panL":[1,0],"panR":[0,1]})")).dump(), "{}");
  for (uint32_t gen : {1u, 2u}) {
    play(toneDecoder(0.2), gen);
    for (const Json& status : named(eventsUntil("ended"), "status")) {
      if (!status.has("meters")) continue;
      EXPECT_GT(status["meters"]["pre"].array()[0].numVal, 0.9);
      EXPECT_EQ(status["meters"]["out"].array()[0].numVal, 0) << "stream " << gen;
    }
  }
}

// Closing the input ends the process with status 0, and the decoder with it.
TEST_F(AudioServerTest, EndOfInputClosesTheDeviceAndEndsTheProcess) {
  play(toneDecoder(60), 8);
  eventsUntil("primed");
  const std::set<pid_t> decoders = childrenOf(host->pid());
  ASSERT_EQ(decoders.size(), 1u);
  EXPECT_EQ(host->closeAndWait(), 0);
  EXPECT_FALSE(processExists(*decoders.begin()));
}

TEST_F(AudioServerTest, ShutdownRepliesAndEnds) {
  play(toneDecoder(60), 8);
  eventsUntil("primed");
  EXPECT_EQ(ask(Json{{"cmd", "shutdown"}}).dump(), "{}");
  EXPECT_EQ(host->wait(), 0);
}

TEST(AudioServerBackend, OnlyAValueStartingWithOneSelectsTheNullBackend) {
  for (const char* value : {"0", "yes", "10"}) {
    const bool null = value[0] == '1';
    auto host = startHost({"audio"}, {std::string("LM_AUDIO_NULL=") + value, "PULSE_SERVER=unix:/nonexistent"});
    ASSERT_TRUE(host);
    const Json devices = host->request(Json{{"cmd", "listDevices"}});
    const bool listsNull = devices.dump().find("NULL Playback Device") != std::string::npos;
    EXPECT_EQ(listsNull, null) << value << ": " << devices.dump();
  }
}

}  // namespace
}  // namespace lm::test
