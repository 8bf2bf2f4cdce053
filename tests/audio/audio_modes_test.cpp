// The two diagnostic modes as the real binary runs them: `mix-selftest` (JSON in on standard
// input, the mixed output and meters out) and `ara-read` (one channel of a WAV file).
#include <gtest/gtest.h>

#include <cmath>

#include "core/json.h"
#include "tests/support/spawned_process.h"
#include "tests/support/test_files.h"

namespace lm::test {
namespace {

struct ModeRun {
  int status = -1;
  std::string out, err;
};

class ModeTest : public testing::Test {
 protected:
  // Runs the binary with args, `input` on standard input; collects both outputs and the status.
  ModeRun run(std::vector<std::string> args, const std::string& input = "") {
    const SpawnFiles files{folder.write("stdin", input), folder.file("stdout"), folder.file("stderr")};
    args.insert(args.begin(), LM_HOST_BINARY);
    const pid_t pid = spawnWithFiles(args, files);
    EXPECT_GT(pid, 0);
    ModeRun result;
    result.status = waitExit(pid);
    result.out = readFile(files.out);
    result.err = readFile(files.err);
    return result;
  }
  Json runSelftest(const std::string& input, int expectedStatus = 0) {
    ModeRun result = run({"mix-selftest"}, input);
    EXPECT_EQ(result.status, expectedStatus) << result.err;
    EXPECT_EQ(result.out.back(), '\n');
    std::string err;
    return Json::parse(result.out, err);
  }

  TempFolder folder;
};

std::vector<double> numbers(const Json& list) {
  std::vector<double> values;
  for (const Json& value : list.array()) values.push_back(value.numVal);
  return values;
}

TEST_F(ModeTest, SelftestRefusesInputItCannotMix) {
  for (const char* input : {R"({"channels":0})", R"({"channels":2,"input":[1,2,3]})", R"({"channels":129})",
                            R"([1])", "not json"})
    EXPECT_EQ(runSelftest(input, 2).dump(), R"({"error":"bad selftest input"})") << input;
}

// One lane of 1.0 panned hard left from the centre: the route glides per 128-frame quantum
// with a 5 ms time constant; the meters show the lane and both outputs.
TEST_F(ModeTest, SelftestShowsTheGlideFromTheCentre) {
  std::string input = R"({"channels":1,"input":[)";
  for (int i = 0; i < 384; ++i) input += i ? ",1" : "1";
  input += R"(],"steps":[{"gains":[1],"panL":[1],"panR":[0],"frames":384}]})";
  const Json result = runSelftest(input);
  const std::vector<double> left = numbers(result["L"]), right = numbers(result["R"]);
  ASSERT_EQ(left.size(), 384u);
  const double keep = std::exp(-128.0 / (48000 * 0.005));
  const double centre = std::sqrt(0.5);
  for (int q = 0; q < 3; ++q) {
    EXPECT_NEAR(left[q * 128], 1 - (1 - centre) * std::pow(keep, q + 1), 1e-6);
    EXPECT_NEAR(right[q * 128 + 127], centre * std::pow(keep, q + 1), 1e-6);
  }
  EXPECT_EQ(numbers(result["pre"]), std::vector<double>{1.0});
  EXPECT_NEAR(numbers(result["post"])[0], (left.back() + right.back()) / 2, 1e-6);  // routing level
  EXPECT_NEAR(numbers(result["out"])[0], left.back(), 1e-7);
  EXPECT_NEAR(numbers(result["out"])[1], centre * keep, 1e-6);  // the peak: the first quantum
}

// Steps without "gains" only render; a step asking for more frames than are left renders the
// rest, and later steps render nothing. A bus of both lanes is metered as a third row.
TEST_F(ModeTest, SelftestStepsConsumeTheInputInOrder) {
  const Json result = runSelftest(R"({"channels":2,"sampleRate":44100,"input":[0.5,0.25, 0.5,0.25, 0.5,0.25],
    "steps":[{"gains":[0,0,1],"panL":[0,0,1],"panR":[0,0,0],"busFrom":[0,1],"busCoef":[1,1],"busInputs":2,
              "outGain":[2],"frames":1},
             {"frames":5},{"frames":1}]})");
  EXPECT_EQ(numbers(result["L"]).size(), 3u);
  EXPECT_EQ(numbers(result["pre"]).size(), 3u);
  // The lanes glide from gain 1 toward 0, so the bus they feed is not silent at once.
  EXPECT_GT(numbers(result["pre"])[2], 0.0);
  EXPECT_EQ(numbers(result["pre"])[0], 0.5);
}

TEST_F(ModeTest, AraReadPrintsOneChannelAndReportsFailuresByExitStatus) {
  const std::vector<float> samples{0.5f, -0.25f, 0.125f, 1.0f, -1.0f, 0.0f};
  const std::string path =
      folder.write("three.wav", riff(chunk("fmt ", formatBody(3, 2, 22050, 8, 32)) + chunk("data", floatBytes(samples))));

  ModeRun read = run({"ara-read", path, "1", "-1", "4"});
  EXPECT_EQ(read.status, 0) << read.err;
  EXPECT_EQ(read.out, R"({"channels":2,"frames":3,"sampleRate":22050,"samples":[0,-0.25,1,0]})"
                      "\n");

  ModeRun empty = run({"ara-read", path, "0", "0", "0"});
  EXPECT_EQ(empty.status, 0);
  EXPECT_EQ(empty.out, R"({"channels":2,"frames":3,"sampleRate":22050,"samples":[]})"
                       "\n");

  ModeRun missing = run({"ara-read", folder.file("missing.wav"), "0", "0", "4"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err, "Cannot open the file\n");
  EXPECT_EQ(missing.out, "");

  ModeRun notWav = run({"ara-read", folder.write("text.wav", "hello, this is no audio"), "0", "0", "4"});
  EXPECT_EQ(notWav.status, 2);
  EXPECT_EQ(notWav.err, "Not a WAV file\n");

  ModeRun badChannel = run({"ara-read", path, "2", "0", "4"});
  EXPECT_EQ(badChannel.status, 3);
  EXPECT_EQ(badChannel.err, "read failed\n");

  ModeRun badCount = run({"ara-read", path, "0", "0", "-5"});
  EXPECT_EQ(badCount.status, 3);
}

}  // namespace
}  // namespace lm::test
