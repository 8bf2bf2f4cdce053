// The plugin-host server as the application sees it: the real binary over its pipes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "core/byte_order.h"
#include "tests/support/host_process.h"

namespace lm::test {
namespace {

// Sends one frame as given and returns the bytes of its kind-1 reply.
std::string replyText(HostClient& host, uint32_t id, uint8_t kind, const std::string& payload) {
  EXPECT_TRUE(host.sendFrame(kind, id, payload.data(), payload.size()));
  Frame reply;
  EXPECT_TRUE(host.waitFor(id, reply));
  EXPECT_EQ(reply.kind, kFrameJson);
  return std::string(reply.payload.begin(), reply.payload.end());
}

Json requestRaw(HostClient& host, uint32_t id, uint8_t kind, const std::string& payload) {
  std::string err;
  return Json::parse(replyText(host, id, kind, payload), err);
}

TEST(ServerProcess, HelloNamesFormatsPidAndVersion) {
  auto host = startHost();
  Json hello = host->request(Json{{"cmd", "hello"}});
  EXPECT_EQ(hello.dump(), R"({"formats":["AU","VST3","LV2"],"pid":)" + std::to_string(host->pid()) + R"(,"version":"2"})");
}

TEST(ServerProcess, ModeWordsThatStartTheServer) {
  const std::vector<std::vector<std::string>> cases = {
      {}, {"ara"}, {"help"}, {"AUDIO"}, {"ara-read", "file.wav", "0"}, {"scan-module"}};
  for (const auto& arguments : cases) {
    auto host = startHost(arguments);
    EXPECT_EQ(host->request(Json{{"cmd", "hello"}})["version"].str(), "2")
        << "arguments: " << (arguments.empty() ? "none" : arguments[0]);
  }
}

// The audio and diagnostic mode words start their own roles, not the plugin-host server.
TEST(ServerProcess, AudioAndDiagnosticModesRunTheirRoles) {
  auto audio = startHost({"audio"}, {"LM_AUDIO_NULL=1"});
  EXPECT_EQ(audio->request(Json{{"cmd", "hello"}})["mode"].str(), "audio");

  auto selftest = startHost({"mix-selftest"});
  EXPECT_EQ(selftest->closeAndWait(), 2);  // nothing to mix on standard input
  EXPECT_EQ(selftest->readAll(), "{\"error\":\"bad selftest input\"}\n");

  std::string stderrPath = ::testing::TempDir() + "mode-stderr-" + std::to_string(getpid()) + ".txt";
  auto araRead = startHost({"ara-read", "/nonexistent/file.wav", "0", "0", "16"}, {}, stderrPath);
  EXPECT_EQ(araRead->closeAndWait(), 2);
  std::ifstream log(stderrPath);
  std::string line;
  std::getline(log, line);
  EXPECT_EQ(line, "Cannot open the file");
}

TEST(ServerProcess, RequestShapeErrors) {
  auto host = startHost();
  struct Case {
    std::string payload, error;
  } cases[] = {
      {"[1]", "Request is not a JSON object"},
      {"{\"cmd\":", "Request is not a JSON object"},
      {"", "Request is not a JSON object"},
      {"{}", "Unknown command: "},
      {R"({"cmd":5})", "Unknown command: "},
      {R"({"cmd":"dance"})", "Unknown command: dance"},
      // Replies are valid UTF-8 whatever the request held: malformed bytes and unpaired
      // surrogate escapes come back as U+FFFD, well-formed text as it was.
      {"{\"cmd\":\"\xff\"}", "Unknown command: \xef\xbf\xbd"},
      {"{\"cmd\":\"caf\xe9\"}", "Unknown command: caf\xef\xbf\xbd"},
      {R"({"cmd":"\ud800"})", "Unknown command: \xef\xbf\xbd"},
      {R"({"cmd":"\ud83d\ude00 \u00e9"})", "Unknown command: \xf0\x9f\x98\x80 \xc3\xa9"},
  };
  uint32_t id = 100;
  for (const auto& c : cases) EXPECT_EQ(errorOf(requestRaw(*host, ++id, kFrameJson, c.payload)), c.error) << c.payload;
}

// A plugin folder named in Latin-1 reaches the scan result as U+FFFD, not as its raw byte.
TEST(ServerProcess, ScanOfAFolderNamedInLatin1IsValidUtf8) {
  char pattern[] = "/tmp/lm-latin1-home-XXXXXX";
  const std::string home = mkdtemp(pattern);
  const std::string folder = home + "/.vst3";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((folder + "/Caf\xe9.vst3").c_str(), 0755), 0);
  auto host = startHost({}, {"HOME=" + home});
  std::string scan = replyText(*host, 1, kFrameJson, R"({"cmd":"scan"})");
  EXPECT_EQ(scan.find("Caf\xe9"), std::string::npos);
  EXPECT_NE(scan.find(folder + "/Caf\xef\xbf\xbd.vst3"), std::string::npos) << scan;
  std::filesystem::remove_all(home);
}

TEST(ServerProcess, UnknownFrameKindIsAnsweredWithItsId) {
  auto host = startHost();
  Json answer = requestRaw(*host, 4242, 7, "whatever");
  EXPECT_EQ(answer.dump(), R"({"error":"Unknown frame kind"})");
}

TEST(ServerProcess, MalformedAudioBlocksAreRefused) {
  auto host = startHost();
  auto block = [](uint32_t channels, uint32_t frames, size_t size) {
    std::string payload(size, '\0');
    storeLE32(reinterpret_cast<uint8_t*>(payload.data()), channels);
    storeLE32(reinterpret_cast<uint8_t*>(payload.data()) + 4, frames);
    return payload;
  };
  struct Case {
    std::string payload, error;
  } cases[] = {
      {std::string(12, '\0'), "Audio block too short"},
      {block(2, 3, 39), "Audio block size mismatch"},
      {block(2, 3, 41), "Audio block size mismatch"},
      // 4 * 2^31 * 2^31 bytes is 2^64: a size computed in 64 bits wraps to a 16-byte block.
      {block(0x80000000u, 0x80000000u, 16), "Audio block size mismatch"},
      {block(2, 3, 40), "Audio block channel count does not match prepare"},
      // A block of no channels is well formed at any frame count, but the engine would walk
      // them all: no block may claim more frames than one channel fits into a frame.
      {block(0, 0xFFFFFFFFu, 16), "Audio block has too many frames"},
      {block(0, 16777213, 16), "Audio block has too many frames"},
  };
  uint32_t id = 0;
  for (const auto& c : cases) EXPECT_EQ(errorOf(requestRaw(*host, ++id, kFrameAudio, c.payload)), c.error);
}

TEST(ServerProcess, ZeroChannelBlockBeforePrepareComesBackUnchanged) {
  auto host = startHost();
  for (uint32_t frames : {512u, 16777212u}) {  // up to what one channel fits into a frame
    uint32_t id = host->sendAudio(0, frames, 1234.5, nullptr);
    Frame reply;
    ASSERT_TRUE(host->waitFor(id, reply));
    ASSERT_EQ(reply.kind, kFrameAudio) << frames;
    ASSERT_EQ(reply.payload.size(), kAudioBlockHeaderSize);
    AudioBlockHeader header = readAudioBlockHeader(reply.payload.data());
    EXPECT_EQ(header.channels, 0u);
    EXPECT_EQ(header.frames, frames);
    EXPECT_EQ(header.position, 1234.5);
  }
}

TEST(ServerProcess, EndOfInputEndsWithStatusZeroAndNoReply) {
  auto host = startHost();
  EXPECT_EQ(host->closeAndWait(), 0);
  Frame frame;
  EXPECT_FALSE(host->readNext(frame));
}

// Past a header announcing more than 64 MiB the stream cannot be trusted: the server ends.
TEST(ServerProcess, OversizeHeaderEndsWithStatusZeroAndNoReply) {
  auto host = startHost();
  const std::string payload(kMaxFramePayload + 1, ' ');
  host->sendFrame(kFrameJson, 1, payload.data(), payload.size());  // the server stops reading
  EXPECT_EQ(host->wait(), 0);
  Frame frame;
  EXPECT_FALSE(host->readNext(frame));
}

TEST(ServerProcess, ShutdownRepliesThenEnds) {
  auto host = startHost();
  EXPECT_EQ(host->request(Json{{"cmd", "shutdown"}}).dump(), "{}");
  EXPECT_EQ(host->wait(), 0);
}

TEST(ServerProcess, ClosedOutputPipeEndsTheProcessWithStatusZero) {
  auto host = startHost();
  ASSERT_EQ(host->request(Json{{"cmd", "hello"}})["version"].str(), "2");
  host->closeOutput();
  host->send(Json{{"cmd", "hello"}});  // its reply cannot be written
  EXPECT_EQ(host->wait(), 0);
}

std::string linkTarget(const std::string& path) {
  char buffer[PATH_MAX];
  ssize_t n = readlink(path.c_str(), buffer, sizeof buffer - 1);
  return n > 0 ? std::string(buffer, size_t(n)) : "";
}

// Whatever plugins or libraries print with ordinary output calls goes to descriptor 1; in the
// running server that must be standard error, not the frame pipe.
TEST(ServerProcess, StandardOutputIsStandardErrorWhileFramesUseTheOriginalPipe) {
  std::string stderrPath = ::testing::TempDir() + "server-stderr-" + std::to_string(getpid()) + ".txt";
  auto host = startHost({}, {}, stderrPath);
  ASSERT_EQ(host->request(Json{{"cmd", "hello"}})["version"].str(), "2");  // the loop has redirected
  std::string proc = "/proc/" + std::to_string(host->pid()) + "/fd/";
  EXPECT_EQ(linkTarget(proc + "1"), stderrPath);
  EXPECT_EQ(linkTarget(proc + "2"), stderrPath);
}

// In a build without ARA hosting every ARA command says so, "araOpen" included.
TEST(ServerProcess, AraCommandsWithoutASession) {
  auto host = startHost();
#if LM_HAVE_ARA
  EXPECT_EQ(host->request(Json{{"cmd", "araClose"}}).dump(), "{}");
  EXPECT_EQ(errorOf(host->request(Json{{"cmd", "araPlay"}})), "No ARA session is open");
  EXPECT_EQ(errorOf(host->request(Json{{"cmd", "araSomething"}})), "No ARA session is open");
#else
  for (const char* cmd : {"araOpen", "araClose", "araPlay", "araSomething"})
    EXPECT_EQ(errorOf(host->request(Json{{"cmd", cmd}})), "ARA hosting is not available in this build") << cmd;
#endif
}

}  // namespace
}  // namespace lm::test
