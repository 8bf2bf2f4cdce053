// lmctl ara as a user runs it: the real lmctl driving the real server and our ARA test plug-in,
// rendering a file and storing or restoring the plug-in's archive.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <fstream>

#include "ara/archive_blob.h"
#include "client/wav_file.h"
#include "core/child_process.h"
#include "tests/support/test_ara.h"
#include "tests/support/test_files.h"

namespace lm::test {
namespace {

// The test plug-in's archive of a gain, wrapped as the session hands archives out.
// The test plug-in's archive opens with its gain.
std::vector<uint8_t> gainRecord(float gain) {
  std::vector<uint8_t> data = {'L', 'M', 'T', 'G', 0, 0, 0, 0};
  std::memcpy(data.data() + 4, &gain, 4);
  return data;
}

// A stereo ramp and a constant, as folder/in.wav.
WavData writeInput(const TempFolder& folder) {
  WavData input{2, 44100, {}};
  for (uint32_t n = 0; n < 20000; ++n) input.samples.insert(input.samples.end(), {0.001f * float(n % 500), -0.3f});
  std::string error;
  EXPECT_TRUE(writeWav(folder.file("in.wav"), input, error)) << error;
  return input;
}

TEST(LmctlAra, RendersEveryChannelAndKeepsTheArchive) {
  setenv("LM_AUDIO_NULL", "1", 1);
  TempFolder folder;
  const WavData input = writeInput(folder);
  std::string error;
  folder.write("quarter.txt", encodeArchiveBlob("org.lumetta.tests.ara.archive.1", gainRecord(0.25f)));
  struct Case {
    std::vector<std::string> options;
    float gain;
  } cases[] = {
      {{"--archive-out", folder.file("stored.txt")}, lmtest::kAraDefaultGain},
      {{"--archive-in", folder.file("quarter.txt")}, 0.25f},
      {{"--archive-in", folder.file("stored.txt")}, lmtest::kAraDefaultGain},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--host", LM_HOST_BINARY, "ara", kTestAraId, folder.file("in.wav"),
                                     folder.file("out.wav")};
    args.insert(args.end(), c.options.begin(), c.options.end());
    std::string out, err;
    ASSERT_TRUE(runProgram(LM_LMCTL_BINARY, args, 300000, out, err)) << err;
    EXPECT_NE(err.find("rendering 100%"), std::string::npos) << err;
    EXPECT_EQ(err.find("edits"), std::string::npos) << "no restore error: " << err;
    WavData output;
    ASSERT_TRUE(readWav(folder.file("out.wav"), output, error)) << error;
    ASSERT_EQ(output.channels, 2u);
    ASSERT_EQ(output.samples.size(), input.samples.size());
    for (size_t i = 0; i < input.samples.size(); ++i)
      ASSERT_NEAR(output.samples[i], input.samples[i] * c.gain, 1e-5) << c.options[0] << " sample " << i;
  }
  std::string archiveId;
  std::vector<uint8_t> stored;
  ASSERT_TRUE(decodeArchiveBlob(readFile(folder.file("stored.txt")), archiveId, stored));
  ASSERT_GE(stored.size(), 8u);
  EXPECT_EQ(std::vector<uint8_t>(stored.begin(), stored.begin() + 8), gainRecord(lmtest::kAraDefaultGain));
}

// The blocks' way back changes nothing: through shared memory (the default) and through the
// pipe the render gives the same samples, and the default says nothing of a pipe.
TEST(LmctlAra, SharedMemoryAndThePipeGiveTheSameSamples) {
  setenv("LM_AUDIO_NULL", "1", 1);
  TempFolder folder;
  writeInput(folder);
  WavData rendered[2];
  for (bool pipe : {false, true}) {
    std::vector<std::string> args = {"--host", LM_HOST_BINARY, "ara", kTestAraId, folder.file("in.wav"),
                                     folder.file("out.wav")};
    if (pipe) args.push_back("--pipe");
    std::string out, err, error;
    ASSERT_TRUE(runProgram(LM_LMCTL_BINARY, args, 300000, out, err)) << err;
    EXPECT_EQ(err.find("pipe"), std::string::npos) << err;
    EXPECT_NE(err.find("rendering 100%"), std::string::npos) << err;
    ASSERT_TRUE(readWav(folder.file("out.wav"), rendered[pipe], error)) << error;
  }
  ASSERT_EQ(rendered[0].samples.size(), 2u * 20000);
  EXPECT_TRUE(rendered[0].samples == rendered[1].samples);
}

// The session opens its audition output even for an offline render: on the system's outputs
// (PulseAudio pointed nowhere, so that ALSA is tried) the sound libraries print nothing of
// their own, where ALSA's would print dozens of lines on a machine without a sound card.
TEST(LmctlAra, ARenderOnTheSystemsOutputsPrintsNothingFromTheSoundLibraries) {
  setenv("LM_AUDIO_NULL", "0", 1);
  setenv("PULSE_SERVER", "unix:/nonexistent", 1);
  TempFolder folder;
  writeInput(folder);
  std::string out, err;
  ASSERT_TRUE(runProgram(LM_LMCTL_BINARY,
                         {"--host", LM_HOST_BINARY, "ara", kTestAraId, folder.file("in.wav"), folder.file("out.wav")},
                         300000, out, err))
      << err;
  EXPECT_EQ(err.find("ALSA lib"), std::string::npos) << err;
}

// An archive the plug-in cannot restore loses the user's edits: the render goes on without
// them, and lmctl says so and fails.
TEST(LmctlAra, AnArchiveThatCannotBeRestoredFails) {
  setenv("LM_AUDIO_NULL", "1", 1);
  TempFolder folder;
  WavData input{1, 44100, std::vector<float>(4096, 0.5f)};
  std::string error;
  ASSERT_TRUE(writeWav(folder.file("in.wav"), input, error)) << error;
  const std::vector<std::string> args = {"--host", LM_HOST_BINARY, "ara", kTestAraId, folder.file("in.wav"),
                                         folder.file("out.wav"), "--archive-in",
                                         folder.write("broken.txt", "not an archive")};
  std::string out, err;
  EXPECT_FALSE(runProgram(LM_LMCTL_BINARY, args, 300000, out, err));
  EXPECT_NE(err.find("lmctl: "), std::string::npos) << err;
  EXPECT_TRUE(readWav(folder.file("out.wav"), input, error)) << error;
}

}  // namespace
}  // namespace lm::test
