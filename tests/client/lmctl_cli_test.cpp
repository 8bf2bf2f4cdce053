// lmctl and lm-plugin-host as a person types them: audio files of several formats, outputs
// checked before any work, mistakes named, help and version.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>

#include "client/wav_file.h"
#include "core/program_version.h"
#include "tests/support/spawned_process.h"
#include "tests/support/terminal_run.h"
#include "tests/support/test_files.h"

namespace lm::test {

namespace {

// One finished run: status holds what waitExit returned and stays -1 until it is set; out and err
// hold the whole text that the child wrote to each stream.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// ZamTube's VST 3 id. The tests use it as a real plugin that changes the samples it renders.
const std::string kZamTube = "vst3:/usr/lib/vst3/ZamTube.vst3|2046504473616C634255545A00000000";

// Each test gets its own TempFolder. Every run writes the child's streams to the same two files in
// it, so each run's readings replace the ones from the run before.
class LmctlCli : public testing::Test {
 protected:
  // The program goes in as argv[0], with the arguments after it. Standard input comes from
  // /dev/null and both output streams go to files. The run is waited to its exit and only then are
  // the files read, so the text is complete.
  Outcome run(const std::string& program, std::vector<std::string> args, std::vector<std::string> environment = {}) {
    args.insert(args.begin(), program);
    const SpawnFiles files{"/dev/null", folder.file("stdout"), folder.file("stderr")};
    Outcome result;
    result.status = waitExit(spawnWithFiles(args, files, std::move(environment)));
    result.out = readFile(files.out);
    result.err = readFile(files.err);
    return result;
  }
  // Putting "--host host" first makes lmctl start the named server. Tests that pass a nonexistent
  // host show that an answer was given before any server was started.
  Outcome lmctl(std::vector<std::string> args, const std::string& host = LM_HOST_BINARY) {
    args.insert(args.begin(), {"--host", host});
    return run(LM_LMCTL_BINARY, args);
  }
  // A read that fails is recorded as a test failure, and the returned WavData is then whatever
  // readWav left in it.
  WavData read(const std::string& name) {
    WavData wav;
    std::string error;
    EXPECT_TRUE(readWav(folder.file(name), wav, error)) << error;
    return wav;
  }

  TempFolder folder;
};

// The shape is checked first with ASSERT, so a mismatch returns before the loop can index past the
// shorter sample list. After that, only the largest absolute difference must be within tolerance;
// a tolerance of 0 demands equal samples.
void expectNear(const WavData& actual, const WavData& expected, float tolerance, const std::string& what) {
  ASSERT_EQ(actual.channels, expected.channels) << what;
  ASSERT_EQ(actual.sampleRate, expected.sampleRate) << what;
  ASSERT_EQ(actual.samples.size(), expected.samples.size()) << what;
  float worst = 0;
  for (size_t i = 0; i < actual.samples.size(); ++i)
    worst = std::max(worst, std::fabs(actual.samples[i] - expected.samples[i]));
  EXPECT_LE(worst, tolerance) << what;
}

// A 24-bit FLAC in, a FLAC out; a WAV in, an AIFF out: the same samples as through float WAV
// files (FLAC's within its 24-bit step), each file of the format its extension names, and no
// WAV that sox warns about.
TEST_F(LmctlCli, RendersBetweenFormatsThroughARealPlugin) {
  // A 0.5 s tone in two channels, written in each input format; the extension chooses the format.
  ASSERT_EQ(lmctl({"tone", folder.file("in.flac"), "0.5", "2"}).status, 0);
  ASSERT_EQ(lmctl({"tone", folder.file("in.wav"), "0.5", "2"}).status, 0);
  // For FLAC, 1 / (1 << 22) is 1 / 4194304, which is two steps of a 24-bit sample on a scale of -1
  // to 1 (each step is 2^-23).
  struct Case {
    std::string in, out, reference;
    float tolerance;
    std::string magic;  // the file's first bytes
  } cases[] = {
      {"in.flac", "out.flac", "flac-ref.wav", 1.0f / (1 << 22), "fLaC"},
      {"in.wav", "out.aiff", "wav-ref.wav", 0, "FORM"},
  };
  for (const Case& c : cases) {
    // Each input is rendered twice: into the format under test and into a float WAV reference.
    // Comparing the two isolates the output format's own conversion.
    for (const std::string& out : {c.out, c.reference}) {
      const Outcome rendered = lmctl({"render", folder.file(c.in), folder.file(out), kZamTube});
      ASSERT_EQ(rendered.status, 0) << rendered.err;
    }
    // If the file is shorter than four bytes, substr gives a shorter string and the check fails.
    EXPECT_EQ(readFile(folder.file(c.out)).substr(0, 4), c.magic) << c.out;
    const WavData input = read(c.in), reference = read(c.reference);
    expectNear(read(c.out), reference, c.tolerance, c.out);
    // Guards against a pass in which both outputs match because the plugin left the input as it
    // was.
    EXPECT_NE(reference.samples, input.samples) << "the plugin changed nothing";
  }
  // This check runs only where sox is installed. sox must exit 0 and write nothing to standard
  // error when it describes the float WAV.
  if (access("/usr/bin/sox", X_OK) == 0) {
    const Outcome info = run("/usr/bin/sox", {"--i", folder.file("wav-ref.wav")});
    EXPECT_EQ(info.status, 0);
    EXPECT_EQ(info.err, "");
  }
}

// Refused before any work: the host named here does not exist, so only a check made before it
// is started can give these answers.
TEST_F(LmctlCli, AnOutputThatCannotBeWrittenIsRefusedBeforeTheRender) {
  ASSERT_EQ(lmctl({"tone", folder.file("in.wav"), "0.1"}).status, 0);
  struct Case {
    std::string out, error;
  } cases[] = {
      {"/nonexistent/out.wav", "lmctl: cannot write /nonexistent/out.wav: No such file or directory\n"},
      {folder.path(), "lmctl: cannot tell the format of " + folder.path() + " from its name: use one of .wav, "
                      ".rf64, .aiff, .aif, .flac, .ogg\n"},
      {folder.file("out.mp3"), "lmctl: cannot tell the format of " + folder.file("out.mp3") +
                                   " from its name: use one of .wav, .rf64, .aiff, .aif, .flac, .ogg\n"},
  };
  // Every case must fail with status 1 and this exact text, although no host could have been
  // started.
  for (const Case& c : cases) {
    const Outcome run = lmctl({"render", folder.file("in.wav"), c.out, kZamTube}, "/nonexistent/lm-plugin-host");
    EXPECT_EQ(run.status, 1) << c.out;
    EXPECT_EQ(run.err, c.error);
  }
  // Only the start of the message is fixed; the reason after it comes from the system.
  const Outcome readOnly = lmctl({"tone", "/proc/version.wav"});
  EXPECT_EQ(readOnly.status, 1);
  EXPECT_EQ(readOnly.err.rfind("lmctl: cannot write /proc/version.wav: ", 0), 0u) << readOnly.err;
}

TEST_F(LmctlCli, MistakesAreNamedAndNothingIsDone) {
  const std::string in = folder.file("in.wav");
  ASSERT_EQ(lmctl({"tone", in, "0.1"}).status, 0);
  // Status 2 marks a mistake in the command line, and 1 a file or id that failed when it was
  // checked.
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string error;  // the first line of standard error
  } cases[] = {
      {{"ara", "vst3:/x|0", in, "out.wav", "--archiv-out", "e.txt"}, 2, "lmctl: unknown option --archiv-out"},
      {{"ara", "vst3:/x|0", in, "out.wav", "--archive-in"}, 2, "lmctl: --archive-in needs a file"},
      {{"ara", "vst3:/x|0", in, folder.file("out.wav"), "--archive-in", "/nonexistent/a.txt"}, 1,
       "lmctl: cannot read archive /nonexistent/a.txt: No such file or directory"},
      {{"play", in, "--devise", "x"}, 2, "lmctl: unknown option --devise"},
      {{"play", in, "--device"}, 2, "lmctl: --device needs a name"},
      {{"play", in, "--fx"}, 2, "lmctl: --fx needs at least one plugin id"},
      {{"scan", "--jsn"}, 2, "lmctl: unknown option --jsn"},
      {{"tone", folder.file("t.wav"), "1", "2", "3"}, 2, "lmctl: too many arguments, from 3"},
      {{"tone", folder.file("t.wav"), "two"}, 1, "lmctl: tone needs a positive length in seconds and 1 to 32 channels"},
      {{"devices", "all"}, 2, "lmctl: too many arguments, from all"},
      {{"edit", "vst3:/x|0", "vst3:/y|0"}, 2, "lmctl: too many arguments, from vst3:/y|0"},
      {{"edit", "vst3:/x|0", "--save"}, 2, "lmctl: --save needs a file"},
      {{"send"}, 2, "lmctl: send needs more arguments"},
      {{"render", in}, 2, "lmctl: render needs more arguments"},
      {{"render", in, "vst3:/x.vst3|0", "vst3:/y.vst3|0"}, 1,
       "lmctl: render needs an output file before the plugin ids: vst3:/x.vst3|0 is a plugin id"},
      {{"frobnicate"}, 2, "lmctl: unknown command frobnicate (lmctl --help lists them)"},
  };
  for (const Case& c : cases) {
    const Outcome run = lmctl(c.args, "/nonexistent/lm-plugin-host");
    // Labels the failure messages with the command and its last argument, e.g. "play --fx".
    const std::string what = c.args[0] + " " + (c.args.size() > 1 ? c.args.back() : "");
    EXPECT_EQ(run.status, c.status) << what;
    // Only the first line is compared. If the text has no newline, find gives npos and substr
    // takes the whole string.
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')), c.error) << what;
    // A refused command prints nothing on standard output.
    EXPECT_EQ(run.out, "") << what;
  }
}

// A plugin's name where its id belongs: the error says what was expected and which id the
// name belongs to.
TEST_F(LmctlCli, APluginNameInPlaceOfAnIdNamesTheId) {
  ASSERT_EQ(lmctl({"tone", folder.file("in.wav"), "0.1"}).status, 0);
  // Both of its builds, VST 3 and LV2.
  const std::string expected = "lmctl: ZamTube is not a plugin id: give the id as `lmctl scan` lists it (its last "
                               "column); ZamTube is " + kZamTube + "; ZamTube is lv2:urn:zamaudio:ZamTube\n";
  // The message lists both builds of the plugin, VST 3 and LV2, each with its id.
  const Outcome render = lmctl({"render", folder.file("in.wav"), folder.file("out.wav"), "ZamTube"});
  EXPECT_EQ(render.status, 1);
  EXPECT_EQ(render.err, expected);
  // A name typed in lower case still finds both builds, and the message repeats the name as it was
  // typed.
  const Outcome edit = lmctl({"edit", "zamtube"});
  EXPECT_EQ(edit.status, 1);
  EXPECT_EQ(edit.err, "lmctl: zamtube is not a plugin id: give the id as `lmctl scan` lists it (its last "
                      "column); zamtube is " + kZamTube + "; zamtube is lv2:urn:zamaudio:ZamTube\n");
}

// Without a display no editor can be shown: a failure, not an editor closed at once.
TEST_F(LmctlCli, EditWithoutADisplayFails) {
  // DISPLAY set to an empty value counts as not set, and the message says so.
  const Outcome edit =
      run(LM_LMCTL_BINARY, {"--host", LM_HOST_BINARY, "edit", kZamTube, "--save", folder.file("s.txt")}, {"DISPLAY="});
  EXPECT_EQ(edit.status, 1);
  EXPECT_EQ(edit.err, "lmctl: edit needs an X display to show the editor on: DISPLAY is not set\n");
  // No settings file is written when the editor never opened.
  EXPECT_FALSE(std::filesystem::exists(folder.file("s.txt")));
}

TEST_F(LmctlCli, HelpAndVersionGoToStandardOutput) {
  const Outcome help = lmctl({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  // Each command must begin an indented help line: a newline, two spaces, the name, then a space.
  for (const char* command : {"send", "scan", "tone", "render", "edit", "play", "devices", "ara", "demo"})
    EXPECT_NE(help.out.find("\n  " + std::string(command) + " "), std::string::npos) << command;
  EXPECT_NE(help.out.find("--save FILE"), std::string::npos);

  // With no command, lmctl exits 2, writes the usage to standard error and prints nothing on
  // standard output.
  const Outcome none = lmctl({});
  EXPECT_EQ(none.status, 2);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err.rfind("usage: lmctl", 0), 0u);

  const Outcome hostHelp = run(LM_HOST_BINARY, {"--help"});
  EXPECT_EQ(hostHelp.status, 0);
  EXPECT_EQ(hostHelp.out.rfind("usage: lm-plugin-host", 0), 0u) << hostHelp.out;
  for (const char* role : {"audio", "mix-selftest", "ara-read FILE", "scan [--rescan]", "scan-module PATH"})
    EXPECT_NE(hostHelp.out.find(std::string("lm-plugin-host ") + role), std::string::npos) << role;

  for (const std::string& program : {std::string(LM_LMCTL_BINARY), std::string(LM_HOST_BINARY)}) {
    const Outcome version = run(program, {"--version"});
    EXPECT_EQ(version.status, 0);
    // The name is the part of the path after its last slash. For a path with no slash, rfind gives
    // npos, and npos + 1 wraps to 0, so the name is the whole path.
    const std::string name = program.substr(program.rfind('/') + 1);
    EXPECT_EQ(version.out, name + " " + kProgramVersion + "\n");
  }
}

// Typed on a terminal, a word that names no role is a mistake rather than a server waiting on
// the keyboard (off a terminal it starts the server, as programs rely on).
TEST_F(LmctlCli, AnUnknownRoleOnATerminalIsAnError) {
  // Each argument list is run on a terminal with the host binary put in front of it.
  for (std::vector<std::string> args : {std::vector<std::string>{"help"}, {"ara-read", "file.wav"}}) {
    args.insert(args.begin(), LM_HOST_BINARY);
    int status = -1;
    // The terminal turns each line feed into "\r\n", which is why the expected line ends with both
    // characters.
    const std::string shown = runOnTerminal(args, status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << shown;
    EXPECT_EQ(shown.rfind("lm-plugin-host: " + args[1] + " is not a role, or its arguments are missing\r\n", 0), 0u)
        << shown;
  }
}

}  // namespace
}  // namespace lm::test
