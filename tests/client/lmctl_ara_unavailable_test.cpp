// lmctl ara against a server built without ARA hosting: the server's answer, in lmctl's words.
#include <gtest/gtest.h>

#include "client/wav_file.h"
#include "core/child_process.h"
#include "tests/support/test_files.h"

namespace lm::test {
namespace {

TEST(LmctlAra, SaysThatThisBuildHasNoAraHosting) {
  TempFolder folder;
  std::string error;
  ASSERT_TRUE(writeWav(folder.file("in.wav"), WavData{1, 44100, std::vector<float>(100, 0.5f)}, error)) << error;
  std::string out, err;
  EXPECT_FALSE(runProgram(LM_LMCTL_BINARY,
                          {"--host", LM_HOST_BINARY, "ara", "vst3:/usr/lib/vst3/Any.vst3|00", folder.file("in.wav"),
                           folder.file("out.wav")},
                          60000, out, err));
  EXPECT_NE(err.find("lmctl: ARA hosting is not available in this build"), std::string::npos) << err;
}

}  // namespace
}  // namespace lm::test
