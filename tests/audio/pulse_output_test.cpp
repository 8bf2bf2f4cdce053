// The audio output server on a real sound server: a private PulseAudio daemon with two null
// sinks, the server choosing the second by name, a known file played through sox, and the
// sink's monitor recorded with parec. Skipped only when those programs are not installed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>

#include "tests/audio/audio_host.h"
#include "tests/support/spawned_process.h"

namespace lm::test {
namespace {

constexpr uint32_t kRate = 48000;
constexpr uint32_t kFrames = 48000;
constexpr const char* kPulseAudio = "/usr/bin/pulseaudio";
constexpr const char* kParec = "/usr/bin/parec";
constexpr const char* kPactl = "/usr/bin/pactl";

// Both channels start away from zero, so the recording shows where the file begins.
float fileSample(uint32_t frame, uint32_t channel) {
  const double t = double(frame) / kRate;
  return channel == 0 ? float(0.3 * std::cos(2 * M_PI * 441 * t)) : float(0.4 * std::sin(2 * M_PI * 1000 * t + 1));
}

class PulseOutputTest : public AudioHostTest {
 protected:
  void SetUp() override {
    AudioHostTest::SetUp();
    if (IsSkipped()) return;
    for (const char* program : {kPulseAudio, kParec, kPactl})
      if (access(program, X_OK) != 0) GTEST_SKIP() << program << " is not installed (pulseaudio, pulseaudio-utils)";
    startDaemon();
    startServer({"PULSE_SERVER=" + pulseServer});
  }
  void TearDown() override {
    stopRecording();
    host.reset();
    if (daemon > 0) {
      kill(daemon, SIGKILL);
      waitExit(daemon);
    }
    AudioHostTest::TearDown();
  }

  // The default sink comes first; the test plays to the second, by its description.
  void startDaemon() {
    const std::string unique = std::to_string(getpid());
    sinkName = "lmtest" + unique;
    sinkDescription = "LM-Test-Sink-" + unique;
    pulseServer = "unix:" + folder.file("native");
    mkdir(folder.file("run").c_str(), 0700);
    folder.write("pa.conf",
                 "load-module module-null-sink sink_name=lmother" + unique +
                     " rate=48000 channels=2 norewinds=1 sink_properties=device.description=LM-Other-" + unique +
                     "\nload-module module-null-sink sink_name=" + sinkName +
                     " format=float32le rate=48000 channels=2 norewinds=1 sink_properties=device.description=" +
                     sinkDescription + "\nload-module module-native-protocol-unix auth-anonymous=1 socket=" +
                     folder.file("native") + "\n");
    daemon = spawnWithFiles({kPulseAudio, "-n", "-F", folder.file("pa.conf"), "--daemonize=no", "--exit-idle-time=-1",
                             "--use-pid-file=no"},
                            SpawnFiles{"/dev/null", folder.file("pa.out"), folder.file("pa.log")},
                            {"XDG_RUNTIME_DIR=" + folder.file("run"), "HOME=" + folder.path()});
    ASSERT_GT(daemon, 0);
    for (int i = 0; i < 100 && pactl({"info"}) != 0; ++i) usleep(100000);
    ASSERT_EQ(pactl({"info"}), 0) << readFile(folder.file("pa.log"));
  }
  int pactl(std::vector<std::string> args) {
    args.insert(args.begin(), kPactl);
    return waitExit(spawnWithFiles(args, SpawnFiles{}, {"PULSE_SERVER=" + pulseServer}));
  }
  void startRecording() {
    recorder = spawnWithFiles({kParec, "-d", sinkName + ".monitor", "--format=float32le", "--rate=48000", "--channels=2"},
                              SpawnFiles{"/dev/null", folder.file("recording.raw"), folder.file("parec.log")},
                              {"PULSE_SERVER=" + pulseServer});
    ASSERT_GT(recorder, 0);
  }
  void stopRecording() {
    if (recorder <= 0) return;
    kill(recorder, SIGINT);
    waitExit(recorder);
    recorder = -1;
  }
  std::vector<float> recording() {
    const std::string bytes = readFile(folder.file("recording.raw"));
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
  }
  // Long periods: PulseAudio keeps about a period of our stream, and on a busy machine a
  // shorter one ran dry now and then (the recording then holds a gap that the server never
  // played).
  Json openTestSink(bool exclusive = false) {
    return ask(Json{{"cmd", "openDevice"}, {"name", sinkDescription}, {"bufferFrames", 4096}, {"exclusive", exclusive}});
  }

  pid_t daemon = -1, recorder = -1;
  std::string sinkName, sinkDescription, pulseServer;
};

TEST_F(PulseOutputTest, TheSinksAreListedByTheirDescriptions) {
  const Json devices = ask(Json{{"cmd", "listDevices"}});
  std::vector<std::string> names;
  for (const Json& device : devices["devices"].array()) names.push_back(device["name"].str());
  EXPECT_NE(std::find(names.begin(), names.end(), sinkDescription), names.end()) << devices.dump();
}

// Every frame of the file reaches the chosen sink, in order and unchanged, and the clock
// events account for exactly the file's length.
TEST_F(PulseOutputTest, AFilePlayedThroughSoxArrivesWholeOnTheChosenSink) {
  std::vector<float> samples;
  for (uint32_t f = 0; f < kFrames; ++f)
    for (uint32_t c = 0; c < 2; ++c) samples.push_back(fileSample(f, c));
  const std::string file =
      folder.write("known.wav", riff(chunk("fmt ", formatBody(3, 2, kRate, 8, 32)) + chunk("data", floatBytes(samples))));

  const Json device = openTestSink();
  ASSERT_EQ(device["name"].str(), sinkDescription) << device.dump();
  EXPECT_EQ(device["backend"].str(), "PulseAudio");
  ASSERT_EQ(ask(Json{{"cmd", "mixer"}, {"gains", Json::makeArray().push(1).push(1)},
                     {"panL", Json::makeArray().push(1).push(0)}, {"panR", Json::makeArray().push(0).push(1)}})
                .dump(),
            "{}");
  startRecording();
  usleep(300000);  // the recorder is connected before the first frame
  ASSERT_EQ(play({kSox, "-V1", file, "-t", "f32", "-r", "48000", "-c", "2", "-"}, 3, 2, Json{{"prebufferMs", 200}})
                .dump(),
            R"({"sampleRate":48000})");
  const std::vector<Json> events = eventsUntil("ended");
  usleep(500000);  // the monitor's latency
  stopRecording();

  ASSERT_EQ(named(events, "primed").size(), 1u);
  const std::vector<Json> statuses = named(events, "status");
  ASSERT_FALSE(statuses.empty());
  EXPECT_EQ(events.back()["code"].numVal, 0) << events.back()["stderr"].str();
  EXPECT_EQ(statuses.back()["xruns"].numVal, 0);
  const double played = (statuses.back()["clock"].numVal - named(events, "primed")[0]["clock"].numVal) * kRate +
                        device["latencyFrames"].numVal;
  EXPECT_NEAR(played, kFrames, 1.0);

  const std::vector<float> recorded = recording();
  size_t first = 0;
  while (first + 1 < recorded.size() && std::fabs(recorded[first]) < 1e-3f) first += 2;
  ASSERT_GE(recorded.size(), first + 2 * kFrames) << "the recording holds " << recorded.size() / 2 << " frames";
  for (size_t i = 0; i < first; ++i) ASSERT_EQ(recorded[i], 0.0f) << "before the file, at sample " << i;
  for (uint32_t f = 0; f < kFrames; ++f)
    for (uint32_t c = 0; c < 2; ++c)
      ASSERT_NEAR(recorded[first + 2 * f + c], fileSample(f, c), 1e-6) << "frame " << f << " channel " << c;
  for (size_t i = first + 2 * kFrames; i < recorded.size(); ++i) ASSERT_EQ(recorded[i], 0.0f) << "after the file";
}

TEST_F(PulseOutputTest, ExclusiveModeIsRefusedWithTheReasonAndSharedModeUsed) {
  const Json device = openTestSink(true);
  EXPECT_FALSE(device["exclusive"].boolVal) << device.dump();
  EXPECT_EQ(device["exclusiveRefused"].str(), "Share mode not supported");
  EXPECT_NE(serverLog().find("audio: exclusive mode refused (Share mode not supported), using shared mode"),
            std::string::npos);
}

// PulseAudio says nothing when a sink goes away; the server notices that the device has gone
// quiet, closes it and reports it stopped, and keeps serving.
TEST_F(PulseOutputTest, ASinkThatDisappearsIsReportedAsAStoppedDevice) {
  openTestSink();
  play(toneDecoder(60), 1);
  eventsUntil("primed");
  ASSERT_EQ(pactl({"unload-module", "module-null-sink"}), 0);
  const Json stopped = eventsUntil("device").back();
  EXPECT_EQ(stopped.dump(), R"({"event":"device","state":"stopped"})");
  EXPECT_EQ(ask(Json{{"cmd", "hello"}})["mode"].str(), "audio");
  EXPECT_TRUE(quietFor(std::chrono::milliseconds(100)));
}

}  // namespace
}  // namespace lm::test
