// lmctl as a user runs it: the real lmctl driving the real server, on a terminal and off one.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "client/wav_file.h"
#include "core/json.h"
#include "core/child_process.h"
#include "tests/support/terminal_run.h"

namespace lm::test {
namespace {

namespace fs = std::filesystem;

constexpr int kRunLimitMs = 300000;

std::vector<std::string> lmctlArguments(std::vector<std::string> command) {
  command.insert(command.begin(), {"--host", LM_HOST_BINARY});
  return command;
}

// A fresh folder for one test's files, removed afterwards.
class LmctlRun : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/lmctl-test-XXXXXX";
    dir = mkdtemp(pattern);
  }
  void TearDown() override { fs::remove_all(dir); }

  // Runs lmctl with pipes for its output; false when it fails.
  bool run(const std::vector<std::string>& command, std::string& out, std::string& err) {
    return runProgram(LM_LMCTL_BINARY, lmctlArguments(command), kRunLimitMs, out, err);
  }

  // Runs lmctl on a pseudo-terminal and returns everything it showed there; status gets its
  // wait status.
  std::string runLmctlOnTerminal(const std::vector<std::string>& command, int& status) {
    std::vector<std::string> args = lmctlArguments(command);
    args.insert(args.begin(), LM_LMCTL_BINARY);
    return runOnTerminal(args, status);
  }

  fs::path dir;
};

std::vector<std::string> linesWith(const std::string& text, const std::string& part) {
  std::vector<std::string> found;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.find(part) != std::string::npos) found.push_back(line);
  return found;
}

TEST_F(LmctlRun, DemoRendersAt48kHzWithPluginMessagesInItsLog) {
  std::string out, err;
  ASSERT_TRUE(run({"demo", dir.string()}, out, err)) << err;
  EXPECT_EQ(err.find("samplerate mismatch"), std::string::npos) << err;
  for (const char* file : {"demo-input.wav", "demo-rendered.wav"}) {
    WavData wav;
    std::string error;
    ASSERT_TRUE(readWav((dir / file).string(), wav, error)) << error;
    EXPECT_EQ(wav.sampleRate, 48000u) << file;
  }
  EXPECT_TRUE(fs::exists(dir / "host.log"));
  // Off a terminal the progress comes as plain lines, the last at 100%.
  EXPECT_EQ(err.find('\r'), std::string::npos);
  std::vector<std::string> progress = linesWith(err, "rendering");
  ASSERT_FALSE(progress.empty()) << err;
  EXPECT_EQ(progress.back(), "lmctl: rendering 100%");
}

TEST_F(LmctlRun, RenderProgressIsOneUpdatingLineOnATerminal) {
  int status = -1;
  std::string shown = runLmctlOnTerminal({"demo", dir.string()}, status);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << shown;
  // The terminal turns each line feed into "\r\n"; the progress rewrites its line with "\r".
  std::vector<std::string> progress = linesWith(shown, "rendering");
  ASSERT_EQ(progress.size(), 1u) << shown;
  EXPECT_NE(progress[0].find("\rlmctl: rendering 100%"), std::string::npos) << progress[0];
  EXPECT_GT(std::count(progress[0].begin(), progress[0].end(), '\r'), 2) << progress[0];
}

TEST_F(LmctlRun, ScanIsATableForPeopleAndJsonForScripts) {
  std::string table, json, err;
  ASSERT_TRUE(run({"scan"}, table, err)) << err;
  EXPECT_TRUE(table.starts_with("NAME ")) << table;
  std::vector<std::string> verb = linesWith(table, "/ZamVerb.vst3|");
  ASSERT_EQ(verb.size(), 1u) << table;
  EXPECT_TRUE(verb[0].starts_with("ZamVerb ")) << verb[0];
  EXPECT_NE(verb[0].find(" Damien Zammit "), std::string::npos) << verb[0];
  EXPECT_NE(verb[0].find(" Fx|Reverb|Stereo "), std::string::npos) << verb[0];

  ASSERT_TRUE(run({"scan", "--json"}, json, err)) << err;
  std::string parseError;
  Json list = Json::parse(json, parseError);
  ASSERT_TRUE(parseError.empty()) << parseError;
  ASSERT_TRUE(list["failed"].array().empty()) << json;
  // The heading, a row per plugin, the count.
  EXPECT_EQ(size_t(std::count(table.begin(), table.end(), '\n')), list["plugins"].array().size() + 2) << table;
}

// A stereo file through a plugin that has only a mono version, in either of its builds: each
// channel runs by itself.
TEST_F(LmctlRun, RendersAStereoFileThroughAMonoOnlyPlugin) {
  const std::string in = (dir / "in.wav").string(), out = (dir / "out.wav").string();
  std::string stdoutText, err;
  ASSERT_TRUE(run({"tone", in, "1", "2"}, stdoutText, err)) << err;
  for (const char* pluginId : {"vst3:/usr/lib/vst3/ZamTube.vst3|2046504473616C634255545A00000000",
                               "lv2:urn:zamaudio:ZamTube"}) {
    SCOPED_TRACE(pluginId);
    ASSERT_TRUE(run({"render", in, out, pluginId}, stdoutText, err)) << err;
    WavData input, output;
    std::string error;
    ASSERT_TRUE(readWav(in, input, error) && readWav(out, output, error)) << error;
    EXPECT_EQ(output.channels, 2u);
    EXPECT_EQ(output.samples.size(), input.samples.size());
    EXPECT_NE(output.samples, input.samples);
  }
}

}  // namespace
}  // namespace lm::test
