// The real executable in its `scan` and `scan-module` modes and its "scan" command, pointed
// at the probe modules through a temporary HOME whose ~/.vst3 links to them.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "client/host_client.h"
#include "core/child_process.h"
#include "core/json.h"
#include "core/protocol.h"
#include "core/spawn.h"
#include "tests/scan/scan_home.h"
#include "tests/support/lv2_bundles.h"

namespace lm::test {
namespace {

// The crashing, hanging, module-info and ARA probes: what the full scan below checks.
class ScanMode : public ScanHome {
 protected:
  void SetUp() override {
    ScanHome::SetUp();
    install({"ScanProbeCrash", "ScanProbeHang", "ScanProbeInfo", "ScanProbeAra"});
  }
};

// One scan serves every check: each costs a child per module and the hanging probe's time limit.
TEST_F(ScanMode, ScanListsEverythingAndIsolatesFaultyModules) {
  HostRun run = runHost({"scan"});
  ASSERT_TRUE(run.ok) << run.err;
  EXPECT_TRUE(run.out.ends_with("}\n"));
  ScanOutput scan(run);
  ASSERT_TRUE(scan.result["plugins"].isArray()) << run.out;
  ASSERT_TRUE(scan.result["failed"].isArray()) << run.out;

  {
    SCOPED_TRACE("modules that crash or hang cost one failure each");
    EXPECT_EQ(scan.failureOf(modulePath("ScanProbeCrash")), "crashed while loading (signal 11)");
    EXPECT_EQ(scan.failureOf(modulePath("ScanProbeHang")), "timed out while loading");
    EXPECT_TRUE(scan.pluginsOf(modulePath("ScanProbeCrash")).empty());
    EXPECT_TRUE(scan.pluginsOf(modulePath("ScanProbeHang")).empty());
  }
  {
    SCOPED_TRACE("a module-info module is listed without loading it");
    const std::string path = modulePath("ScanProbeInfo");
    // Its library crashes when loaded: no failure and no progress line prove it never was.
    EXPECT_EQ(scan.failureOf(path), "");
    for (const std::string& line : scan.progressLines) EXPECT_EQ(line.find(path), std::string::npos) << line;
    std::vector<Json> plugins = scan.pluginsOf(path);
    ASSERT_EQ(plugins.size(), 2u);  // the effect and the ARA-only class, not the instrument
    EXPECT_EQ(plugins[0].dump(), "{\"category\":\"Fx|EQ\",\"format\":\"VST3\",\"id\":\"vst3:" + path +
                                     "|5CA400110A0B0C0D10203040A1B2C3D4\",\"name\":\"Info EQ\",\"tags\":[],"
                                     "\"vendor\":\"LM Scan Probes\",\"version\":\"2.0.0\"}");
    EXPECT_EQ(plugins[1]["name"].str(), "Info ARA Only");
    EXPECT_EQ(plugins[1]["vendor"].str(), "Info Vendor");
    EXPECT_EQ(plugins[1]["tags"].dump(), "[]");  // no ARA main factory class in this module
  }
  {
    SCOPED_TRACE("a module loaded in a child, with its ARA tags");
    const std::string path = modulePath("ScanProbeAra");
    std::vector<Json> plugins = scan.pluginsOf(path);
    ASSERT_EQ(plugins.size(), 2u);
    EXPECT_EQ(plugins[0].dump(), "{\"category\":\"Fx|Delay\",\"format\":\"VST3\",\"id\":\"vst3:" + path +
                                     "|5CA400010A0B0C0D10203040A1B2C3D4\",\"name\":\"Probe Delay\","
                                     "\"tags\":[\"ARA\"],\"vendor\":\"LM Scan Probes\",\"version\":\"1.2.3\"}");
    EXPECT_EQ(plugins[1]["name"].str(), "Probe ARA Only");
    EXPECT_EQ(plugins[1]["category"].str(), "Instrument|OnlyARA");
    EXPECT_EQ(plugins[1]["tags"].dump(), "[\"ARA\",\"OnlyARA\"]");
  }
  {
    SCOPED_TRACE("progress before each module loaded in a child, then the end");
    const std::vector<std::string>& lines = scan.progressLines;
    ASSERT_GE(lines.size(), 4u);  // at least the three probes without module info, then the end
    const size_t total = lines.size() - 1;
    std::vector<std::string> paths;
    for (size_t done = 0; done < total; ++done) {
      const std::string prefix = "PROGRESS " + std::to_string(done) + "/" + std::to_string(total) + " ";
      ASSERT_TRUE(lines[done].starts_with(prefix)) << lines[done];
      paths.push_back(lines[done].substr(prefix.size()));
    }
    EXPECT_EQ(lines.back(), "PROGRESS " + std::to_string(total) + "/" + std::to_string(total) + " ");
    // The user's folder is searched first.
    std::vector<std::string> probes(paths.begin(), paths.begin() + 3);
    std::sort(probes.begin(), probes.end());
    EXPECT_EQ(probes, (std::vector<std::string>{modulePath("ScanProbeAra"), modulePath("ScanProbeCrash"),
                                                modulePath("ScanProbeHang")}));
  }
  {
    SCOPED_TRACE("every installed zam-plugins bundle");
    const char* const bundles[] = {"ZaMaximX2", "ZaMultiComp", "ZaMultiCompX2", "ZamAutoSat", "ZamComp",
                                   "ZamCompX2", "ZamDelay",    "ZamDynamicEQ",  "ZamEQ2",     "ZamGEQ31",
                                   "ZamGate",   "ZamGateX2",   "ZamGrains",     "ZamHeadX2",  "ZamPhono",
                                   "ZamTube",   "ZamVerb"};
    for (const char* bundle : bundles) {
      const std::string path = std::string("/usr/lib/vst3/") + bundle + ".vst3";
      EXPECT_FALSE(scan.pluginsOf(path).empty()) << path << ": " << scan.failureOf(path);
    }
  }
}

TEST_F(ScanMode, ServerScanCommandRepliesWithTheListAndNoProgress) {
  fs::remove(modulePath("ScanProbeHang"));  // this test has no need to wait for it
  const fs::path stderrPath = home / "stderr.txt";
  std::string error;
  auto host = HostClient::start({"/usr/bin/env", hostCommand({}), {}, stderrPath.string()}, error);
  ASSERT_TRUE(host) << error;
  Json reply = host->request(Json{{"cmd", "scan"}});
  EXPECT_EQ(host->closeAndWait(), 0);

  ScanOutput scan(HostRun{true, reply.dump(), ""});
  EXPECT_EQ(scan.pluginsOf(modulePath("ScanProbeAra")).size(), 2u) << reply.dump();
  EXPECT_EQ(scan.pluginsOf(modulePath("ScanProbeInfo")).size(), 2u);
  EXPECT_EQ(scan.failureOf(modulePath("ScanProbeCrash")), "crashed while loading (signal 11)");
  std::ifstream stderrFile(stderrPath);
  std::string stderrText{std::istreambuf_iterator<char>(stderrFile), std::istreambuf_iterator<char>()};
  EXPECT_EQ(stderrText.find("PROGRESS"), std::string::npos) << stderrText;
}

TEST_F(ScanMode, ScanModuleListsOneModule) {
  HostRun run = runHost({"scan-module", modulePath("ScanProbeAra")});
  ASSERT_TRUE(run.ok) << run.err;
  std::string parseError;
  Json plugins = Json::parse(run.out, parseError);
  ASSERT_TRUE(plugins.isArray()) << run.out;
  EXPECT_TRUE(run.out.ends_with("]\n"));
  ASSERT_EQ(plugins.array().size(), 2u);
  EXPECT_EQ(plugins.array()[0]["name"].str(), "Probe Delay");
}

TEST_F(ScanMode, ScanModuleFailures) {
  struct Case {
    std::string path;
    std::string error;
  } cases[] = {
      {modulePath("ScanProbeCrash"), "crashed while loading (signal 11)"},
      {"/nonexistent/Missing.vst3", "/nonexistent/Missing.vst3 is not a module directory."},
      {selfLink(), "Too many levels of symbolic links"},
      // The format is found in the registry by the module's name; no format loads this one.
      {modulePath("ScanProbeAra") + "/Contents",
       "No plugin format loads modules named like " + modulePath("ScanProbeAra") + "/Contents"},
  };
  for (const Case& c : cases) {
    HostRun run = runHost({"scan-module", c.path});
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.error);
  }
}

// LV2 bundles are listed in the scan's own process, from their metadata: the installed set
// beside the VST 3 modules, a bundle in the user's ~/.lv2, and a bundle whose metadata does not
// parse as one failure with the parser's reason.
TEST_F(ScanHome, ListsLv2BundlesFromTheirMetadata) {
  const fs::path userLv2 = home / ".lv2";
  const std::string ports = lv2AudioPort(0, true) + ", " + lv2AudioPort(1, false);
  writeLv2Bundle(userLv2, "Mine", "urn:lm-test:mine",
                 lv2PluginTurtle("urn:lm-test:mine", "Mine", "lv2:DelayPlugin", ports));
  const std::string broken =
      writeLv2Bundle(userLv2, "Broken", "urn:lm-test:broken", "<urn:lm-test:broken> a lv2:Plugin ; }\n");
  HostRun run = runHost({"scan"});
  ASSERT_TRUE(run.ok) << run.err;
  ScanOutput scan(run);
  ASSERT_TRUE(scan.result["plugins"].isArray()) << run.out;

  EXPECT_EQ(scan.pluginWithId("lv2:urn:lm-test:mine").dump(),
            "{\"category\":\"Fx|Delay\",\"format\":\"LV2\",\"id\":\"lv2:urn:lm-test:mine\",\"name\":\"Mine\","
            "\"tags\":[],\"vendor\":\"\",\"version\":\"\"}");
  EXPECT_EQ(scan.pluginWithId("lv2:urn:zamaudio:ZamCompX2")["format"].str(), "LV2");
  EXPECT_EQ(scan.pluginWithId("lv2:urn:dragonfly:room")["category"].str(), "Fx|Reverb");
  EXPECT_EQ(scan.pluginsOf("/usr/lib/vst3/ZamCompX2.vst3").size(), 1u);

  std::vector<std::string> lv2Failures;
  for (const Json& entry : scan.result["failed"].array())
    if (entry["path"].str().ends_with(".lv2")) lv2Failures.push_back(entry["path"].str());
  EXPECT_EQ(lv2Failures, std::vector<std::string>{broken});
  EXPECT_TRUE(scan.failureOf(broken).starts_with(broken + "/plugin.ttl:5:")) << scan.failureOf(broken);
  for (const std::string& line : scan.progressLines) EXPECT_EQ(line.find(".lv2"), std::string::npos) << line;
}

// The server's plugins come from the LV2 path the scan reads: a bundle the scan finds in the
// user's ~/.lv2 is one a chain can load.
TEST_F(ScanHome, AnLv2PluginTheScanListsCanBeLoaded) {
  fs::create_directory(home / ".lv2");
  fs::copy(fs::path(LM_TEST_LV2_DIR) / "lm-test.lv2", home / ".lv2" / "lm-test.lv2", fs::copy_options::recursive);
  std::string error;
  auto host = HostClient::start({LM_HOST_BINARY, {}, environment, ""}, error);
  ASSERT_TRUE(host) << error;
  const std::string id = "lv2:urn:lm-test:lv2:gain";
  ScanOutput scan(HostRun{true, host->request(Json{{"cmd", "scan"}}).dump(), ""});
  EXPECT_EQ(scan.pluginWithId(id)["name"].str(), "LM Test Gain") << scan.result.dump();

  Json prepared = host->request(Json{{"cmd", "prepare"}, {"sampleRate", 48000}, {"maxFrames", 512}, {"channels", 2}});
  ASSERT_FALSE(prepared.has("error")) << prepared.dump();
  Json inserts = Json::makeArray();
  inserts.push(Json{{"slotId", "s"}, {"pluginId", id}});
  Json channels = Json::makeArray();
  channels.push(0).push(1);
  Json chain = host->request(Json{{"cmd", "setChain"}, {"channel", 0}, {"channels", channels}, {"inserts", inserts}});
  ASSERT_TRUE(chain["inserts"].isArray()) << chain.dump();
  EXPECT_FALSE(chain["inserts"].array()[0].has("error")) << chain.dump();
  EXPECT_EQ(host->closeAndWait(), 0);
}

// A bundle the scan cannot look into is one failure with the system's reason, both in the
// scan and when a chain names it; the server goes on.
TEST_F(ScanHome, ABundleThatCannotBeReadIsOneFailure) {
  install({"ScanProbeAra"});
  const std::string unreadable = selfLink();
  std::string error;
  auto host = HostClient::start({LM_HOST_BINARY, {}, environment, ""}, error);
  ASSERT_TRUE(host) << error;
  Json reply = host->request(Json{{"cmd", "scan"}});
  ScanOutput scan(HostRun{true, reply.dump(), ""});
  EXPECT_EQ(scan.failureOf(unreadable), "Too many levels of symbolic links") << reply.dump();
  EXPECT_EQ(scan.pluginsOf(modulePath("ScanProbeAra")).size(), 2u);

  Json prepared = host->request(Json{{"cmd", "prepare"}, {"sampleRate", 48000}, {"maxFrames", 512}, {"channels", 1}});
  ASSERT_FALSE(prepared.has("error")) << prepared.dump();
  Json inserts = Json::makeArray();
  inserts.push(Json{{"slotId", "s"}, {"pluginId", "vst3:" + unreadable + "|5CA400010A0B0C0D10203040A1B2C3D4"}});
  Json channels = Json::makeArray();
  channels.push(0);
  Json chain = host->request(Json{{"cmd", "setChain"}, {"channel", 0}, {"channels", channels}, {"inserts", inserts}});
  ASSERT_TRUE(chain["inserts"].isArray()) << chain.dump();
  EXPECT_EQ(chain["inserts"].array()[0]["error"].str(), "Too many levels of symbolic links") << chain.dump();
  EXPECT_EQ(host->closeAndWait(), 0);
}

// Links that lead back into ~/.vst3 do not make the walk endless: each real folder is
// searched once, and a module in it is listed once.
TEST_F(ScanHome, LinksBackToAFolderAreFollowedOnce) {
  install({"ScanProbeAra"});
  fs::create_directory_symlink(".", home / ".vst3" / "a");
  fs::create_directory_symlink(".", home / ".vst3" / "b");
  HostRun run = runHost({"scan"}, 30000);  // a hang guard, far above what the scan needs
  ASSERT_TRUE(run.ok) << run.err;
  ScanOutput scan(run);
  size_t probeEntries = 0;
  for (const Json& entry : scan.result["plugins"].array())
    if (entry["name"].str() == "Probe Delay") ++probeEntries;
  EXPECT_EQ(probeEntries, 1u) << run.out;
  EXPECT_EQ(scan.pluginsOf(modulePath("ScanProbeAra")).size(), 2u);
}

// True when text is well-formed UTF-8 (no stray, overlong or surrogate sequences).
bool isUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead < 0xE0 ? 2 : lead >= 0xE0 && lead < 0xF0 ? 3
                                                 : lead >= 0xF0 && lead < 0xF5 ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
      const unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = code << 6 | (next & 0x3F);
    }
    const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

// A bundle folder named in Latin-1, as an older system may have left it.
class Latin1Bundle : public ScanHome {
 protected:
  void SetUp() override {
    ScanHome::SetUp();
    fs::create_directory(home / ".vst3" / "Caf\xe9.vst3");
  }

  // The server's raw reply to "scan".
  std::string scanReply() {
    std::string error;
    auto host = HostClient::start({LM_HOST_BINARY, {}, environment, ""}, error);
    EXPECT_TRUE(host) << error;
    if (!host) return "";
    Frame reply;
    EXPECT_TRUE(host->waitFor(host->send(Json{{"cmd", "scan"}}), reply)) << "no reply";
    EXPECT_EQ(host->closeAndWait(), 0);
    return std::string(reply.payload.begin(), reply.payload.end());
  }
};

TEST_F(Latin1Bundle, IsOneFailureOfTheScan) {
  std::string parseError;
  Json result = Json::parse(scanReply(), parseError);
  ASSERT_TRUE(result["failed"].isArray()) << parseError;
  size_t failures = 0;
  for (const Json& entry : result["failed"].array())
    if (entry["path"].str().starts_with((home / ".vst3" / "Caf").string())) ++failures;
  EXPECT_EQ(failures, 1u);
}

// The reply is valid JSON text, so UTF-8, and the name stays recognisable: the byte that is
// not UTF-8 becomes U+FFFD.
TEST_F(Latin1Bundle, LeavesTheScanReplyValidUtf8) {
  const std::string reply = scanReply();
  EXPECT_TRUE(isUtf8(reply));
  ScanOutput scan(HostRun{true, reply, ""});
  EXPECT_NE(scan.failureOf((home / ".vst3" / "Caf\xEF\xBF\xBD.vst3").string()), "");
}

// A user's scan lists what is installed, never this build's own test plugins, which only the
// tests that ask for them find.
TEST_F(ScanHome, TheBuildsTestPluginsAreNotListed) {
  HostRun run = runHost({"scan"});
  ASSERT_TRUE(run.ok) << run.err;
  ScanOutput scan(run);
  ASSERT_TRUE(scan.result["plugins"].isArray()) << run.out;
  for (const Json& entry : scan.result["plugins"].array())
    EXPECT_NE(entry["vendor"].str(), "Lumetta Tests") << entry["id"].str();
  for (const Json& entry : scan.result["failed"].array())
    EXPECT_FALSE(entry["path"].str().starts_with(LM_TEST_VST3_DIR)) << entry["path"].str();
}

// The application learns that the server is gone by the end of its output, and a module that
// hangs in a child must not outlive the server that would have timed it out.
TEST_F(ScanHome, KillingTheServerMidScanEndsItsOutputAndItsChildren) {
  install({"ScanProbeHang"});
  const std::string hanging = modulePath("ScanProbeHang");
  int toServer[2], fromServer[2];
  ASSERT_EQ(pipe2(toServer, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(fromServer, O_CLOEXEC), 0);
  std::string error;
  pid_t server = spawnChild({{LM_HOST_BINARY}, environment, toServer[0], fromServer[1], 2}, error);
  ASSERT_GT(server, 0) << error;
  close(toServer[0]);
  close(fromServer[1]);

  const std::string scan = R"({"cmd":"scan"})";
  ASSERT_TRUE(tryWriteFrame(toServer[1], kFrameJson, 1, scan.data(), scan.size()));
  ASSERT_TRUE(eventually([&] { return !processesMentioning(hanging).empty(); }));
  kill(server, SIGKILL);
  waitpid(server, nullptr, 0);

  pollfd output{fromServer[0], POLLIN, 0};
  const bool ended = poll(&output, 1, int(std::chrono::milliseconds(kHangGuard).count())) == 1;
  EXPECT_TRUE(ended) << "the output stays open";
  char byte;
  if (ended) {
    EXPECT_EQ(read(fromServer[0], &byte, 1), 0);
  }
  EXPECT_TRUE(eventually([&] { return processesMentioning(hanging).empty(); })) << "the hanging child lives on";
  close(toServer[1]);
  close(fromServer[0]);
}

// The probe's own process holds the child's pipes open: the child is judged by its own exit,
// and what it left behind ends with it.
TEST_F(ScanHome, AModuleThatStartsAProcessIsListedAndLeavesNothingBehind) {
  install({"ScanProbeFork"});
  const std::string path = modulePath("ScanProbeFork");
  HostRun run = runHost({"scan"});
  ASSERT_TRUE(run.ok) << run.err;
  ScanOutput scan(run);
  EXPECT_EQ(scan.failureOf(path), "");
  std::vector<Json> plugins = scan.pluginsOf(path);
  ASSERT_EQ(plugins.size(), 1u) << run.out;
  EXPECT_EQ(plugins[0]["name"].str(), "Probe Delay");
  EXPECT_TRUE(eventually([&] { return processesMentioning(path).empty(); })) << "the module's process lives on";
}

// The most memory the process has held, in KiB.
long peakMemoryKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  return -1;
}

// A module that prints without end costs the server a bounded tail of it, not its memory.
TEST_F(ScanHome, AFloodingModuleCostsTheServerOnlyABoundedTail) {
  install({"ScanProbeFlood"});
  std::string error;
  auto host = HostClient::start({LM_HOST_BINARY, {}, environment, ""}, error);
  ASSERT_TRUE(host) << error;
  ScanOutput scan(HostRun{true, host->request(Json{{"cmd", "scan"}}).dump(), ""});
  const std::string failure = scan.failureOf(modulePath("ScanProbeFlood"));
  EXPECT_TRUE(failure.ends_with("xxx\nthe flood ends here")) << failure.substr(0, 100);
  EXPECT_EQ(failure.size(), 300u);
  EXPECT_LT(peakMemoryKiB(host->pid()), 256 * 1024);  // the flood is 512 MiB
  EXPECT_EQ(host->closeAndWait(), 0);
}

}  // namespace
}  // namespace lm::test
