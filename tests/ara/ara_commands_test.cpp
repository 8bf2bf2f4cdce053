// The ARA commands join a server's registry in one call; with no session open they answer as
// a server with no session open, and in a build without ARA hosting every one of them says so.
#include "ara/ara_commands.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "core/frame_reader.h"
#include "core/output.h"

namespace lm {
namespace {

TEST(AraCommands, RegisterThemselvesAndAnswerWithoutASession) {
  CommandRegistry commands;
  registerAraCommands(commands);
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const int savedOut = gOut;
  gOut = ends[1];
  FrameReader in(ends[0]);
  struct Case {
    std::string cmd, reply;
  } cases[] = {
#if LM_HAVE_ARA
      {"araOpen", R"({"error":"Cannot open the file"})"},
      {"araClose", "{}"},
      {"araPlay", R"({"error":"No ARA session is open"})"},
      {"araSomething", R"({"error":"No ARA session is open"})"},
#else
      {"araOpen", R"({"error":"ARA hosting is not available in this build"})"},
      {"araClose", R"({"error":"ARA hosting is not available in this build"})"},
      {"araRenderBlock", R"({"error":"ARA hosting is not available in this build"})"},
#endif
      {"hello", R"({"error":"Unknown command: hello"})"},
  };
  for (const Case& c : cases) {
    const std::string request = Json{{"cmd", c.cmd}}.dump();
    commands.answer(3, std::vector<uint8_t>(request.begin(), request.end()));
    Frame frame;
    ASSERT_TRUE(in.next(frame));
    EXPECT_EQ(std::string(frame.payload.begin(), frame.payload.end()), c.reply) << c.cmd;
  }
  gOut = savedOut;
  close(ends[0]);
  close(ends[1]);
}

}  // namespace
}  // namespace lm
