// lmctl play and lmctl devices against the real audio server on the null backend.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>

#include "tests/support/eventually.h"
#include "tests/support/test_files.h"
#include "tests/support/spawned_process.h"

namespace lm::test {
namespace {

struct LmctlRun {
  int status = -1;
  std::vector<std::string> out;  // lines
  std::string err;
};

class LmctlPlayTest : public testing::Test {
 protected:
  void SetUp() override {
    if (access("/usr/bin/sox", X_OK) != 0) GTEST_SKIP() << "sox is not installed";
  }
  LmctlRun lmctl(std::vector<std::string> args, std::vector<std::string> environment = {"LM_AUDIO_NULL=1"}) {
    args.insert(args.begin(), {LM_LMCTL_BINARY, "--host", LM_HOST_BINARY});
    const SpawnFiles files{"/dev/null", folder.file("out"), folder.file("err")};
    LmctlRun run;
    run.status = waitExit(spawnWithFiles(args, files, environment));
    std::istringstream out(readFile(files.out));
    for (std::string line; std::getline(out, line);) run.out.push_back(line);
    run.err = readFile(files.err);
    return run;
  }
  // 1.5 s of a sine at half scale on both channels.
  std::string toneFile() {
    std::vector<float> samples;
    for (int f = 0; f < 72000; ++f)
      for (int c = 0; c < 2; ++c) samples.push_back(0.5f * float(std::sin(f * 0.05)));
    return folder.write("tone.wav", riff(chunk("fmt ", formatBody(3, 2, 48000, 8, 32)) + chunk("data", floatBytes(samples))));
  }

  TempFolder folder;
};

// Off a terminal the position comes as a plain line a second, the meters near -6 dB.
TEST_F(LmctlPlayTest, PlaysAFileToItsEndShowingPositionAndMeters) {
  const std::string file = toneFile();
  const LmctlRun run = lmctl({"play", file});
  EXPECT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(run.out.size(), 3u) << run.err;
  EXPECT_EQ(run.out[0], "playing " + file + " (2 channels) on NULL Playback Device (Null, 48000 Hz)");
  EXPECT_EQ(run.out[1].substr(0, 5), "0:00.");
  EXPECT_EQ(run.out[2].substr(0, 5), "0:01.");
  EXPECT_EQ(run.out[2].substr(6, 12), " / 0:01.5  L");
  EXPECT_NE(run.out[2].find(" -6.0 dB  R "), std::string::npos) << run.out[2];
}

// Through a stereo maximiser (480 frames of latency) and a mono-only tube, which then runs on
// each channel, in their VST 3 or LV2 builds: the line shows the latency the stream is aligned to.
TEST_F(LmctlPlayTest, PlaysThroughPluginsShowingTheirLatency) {
  const std::string file = toneFile();
  const std::vector<std::string> builds[] = {
      {"vst3:/usr/lib/vst3/ZaMaximX2.vst3|2046504473616C6332584D5A00000000",
       "vst3:/usr/lib/vst3/ZamTube.vst3|2046504473616C634255545A00000000"},
      {"lv2:urn:zamaudio:ZaMaximX2", "lv2:urn:zamaudio:ZamTube"},
  };
  for (const auto& plugins : builds) {
    SCOPED_TRACE(plugins[0]);
    std::vector<std::string> args = {"play", file, "--fx"};
    args.insert(args.end(), plugins.begin(), plugins.end());
    const LmctlRun run = lmctl(args);
    EXPECT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(run.out.size(), 3u) << run.err;
    EXPECT_EQ(run.out[0],
              "playing " + file + " (2 channels) on NULL Playback Device (Null, 48000 Hz) through 2 plugins");
    EXPECT_NE(run.out[2].find("  FX latency 480 frames, "), std::string::npos) << run.out[2];
  }
}

// The processes whose parent is `parent`, from /proc.
std::vector<pid_t> childrenOf(pid_t parent) {
  std::vector<pid_t> children;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::istringstream stat(readFile(entry.path().string() + "/stat"));
    std::string pid, name;
    char state;
    pid_t ppid = 0;
    // "pid (name) state ppid ...": a name has no spaces in the servers' case
    if (stat >> pid >> name >> state >> ppid && ppid == parent) children.push_back(pid_t(std::stoi(pid)));
  }
  return children;
}

// The names in /dev/shm of the FX link of the audio server `pid`: its regions and semaphores.
std::vector<std::string> linkNamesOf(pid_t pid) {
  const std::string region = "lmfx-" + std::to_string(pid) + "-", semaphore = "sem." + region;
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/shm")) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(region) || name.starts_with(semaphore)) names.push_back(name);
  }
  return names;
}

// Both servers are ended through their input, as the audio server driven directly is: the
// region and semaphore of lmctl's audio server are gone from /dev/shm once lmctl has returned.
TEST_F(LmctlPlayTest, PlayingThroughPluginsLeavesNothingInSharedMemory) {
  const std::vector<std::string> args = {LM_LMCTL_BINARY, "--host", LM_HOST_BINARY, "play", toneFile(), "--fx",
                                         "vst3:/usr/lib/vst3/ZamTube.vst3|2046504473616C634255545A00000000"};
  const pid_t lmctl = spawnWithFiles(args, SpawnFiles{}, {"LM_AUDIO_NULL=1"});
  pid_t audioServer = -1;
  ASSERT_TRUE(eventually([&] {
    for (pid_t child : childrenOf(lmctl))
      if (!linkNamesOf(child).empty()) audioServer = child;
    return audioServer > 0;
  }));
  EXPECT_EQ(waitExit(lmctl), 0);
  EXPECT_EQ(linkNamesOf(audioServer), std::vector<std::string>{});
}

TEST_F(LmctlPlayTest, PluginsThatCannotBeLoadedAreReported) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
    int status;  // 2: a mistake in the command line
  } cases[] = {
      {{"--fx"}, "lmctl: --fx needs at least one plugin id\n", 2},
      {{"--fx", "vst3:/nowhere/Missing.vst3|00"},
       "lmctl: vst3:/nowhere/Missing.vst3|00: Plugin is not installed on this computer\n", 1},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"play", toneFile()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const LmctlRun run = lmctl(args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
  }
}

TEST_F(LmctlPlayTest, AMonoFileIsOneChannel) {
  const std::string silence = chunk("data", floatBytes(std::vector<float>(4800)));
  const std::string file = folder.write("mono.wav", riff(chunk("fmt ", formatBody(3, 1, 48000, 4, 32)) + silence));
  const LmctlRun run = lmctl({"play", file});
  EXPECT_EQ(run.status, 0) << run.err;
  ASSERT_FALSE(run.out.empty()) << run.err;
  EXPECT_EQ(run.out[0], "playing " + file + " (1 channel) on NULL Playback Device (Null, 48000 Hz)");
}

TEST_F(LmctlPlayTest, AnUnknownOutputFallsBackToTheDefault) {
  const LmctlRun run = lmctl({"play", toneFile(), "--device", "Studio Monitors"});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.err.find("lmctl: no output is called Studio Monitors; playing on the default\n"), std::string::npos)
      << run.err;
}

TEST_F(LmctlPlayTest, AFileSoxCannotReadIsReported) {
  const LmctlRun run = lmctl({"play", folder.write("noise.wav", "this is not audio")});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err.rfind("lmctl: cannot read ", 0), 0u) << run.err;
}

// On the system's outputs (PulseAudio pointed nowhere, so that ALSA is tried), the sound
// libraries print nothing of their own: ALSA's library would print dozens of lines on a machine
// without a sound card. What went wrong is said once, in lmctl's words.
TEST_F(LmctlPlayTest, TheSoundLibrariesPrintNothingOfTheirOwn) {
  const LmctlRun run = lmctl({"play", toneFile()}, {"LM_AUDIO_NULL=0", "PULSE_SERVER=unix:/nonexistent"});
  EXPECT_EQ(run.err.find("ALSA lib"), std::string::npos) << run.err;
  if (run.status != 0) {
    EXPECT_NE(run.err.find("lmctl: Could not open the audio output"), std::string::npos) << run.err;
  }
}

TEST_F(LmctlPlayTest, DevicesListsTheOutputsWithTheDefaultMarked) {
  const LmctlRun run = lmctl({"devices"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, std::vector<std::string>{"* NULL Playback Device"});
}

}  // namespace
}  // namespace lm::test
