// The scan cache and the parallel scan, seen from outside: the real executable scanning the
// installed plugins and copies of the probe modules, each copy counting its loads in a file
// (LM_PROBE_LOAD_LOG), with the cache in the test's own HOME.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "client/host_client.h"
#include "core/child_process.h"
#include "core/json.h"
#include "core/program_version.h"
#include "tests/scan/scan_home.h"
#include "tests/support/lv2_bundles.h"

namespace lm::test {
namespace {

// Moves the file's modification time a second on.
void touch(const fs::path& path) { fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(1)); }

class ScanCacheHome : public ScanHome {
 protected:
  void SetUp() override {
    ScanHome::SetUp();
    loadLog = home / "loads.txt";
    cacheFile = home / ".cache/lm-plugin-host/scan-cache.json";
    environment.push_back("LM_PROBE_LOAD_LOG=" + loadLog.string());
  }

  // A copy of a probe module as ~/.vst3/<name>.vst3, its own to change; its path.
  std::string copyProbe(const std::string& probe, const std::string& name) const {
    const fs::path bundle = home / ".vst3" / (name + ".vst3");
    fs::copy(fs::path(LM_SCAN_PROBE_DIR) / (probe + ".vst3"), bundle, fs::copy_options::recursive);
    fs::rename(bundle / "Contents/x86_64-linux" / (probe + ".so"), binaryOf(name));
    return bundle.string();
  }

  fs::path binaryOf(const std::string& name) const {
    return home / ".vst3" / (name + ".vst3") / "Contents/x86_64-linux" / (name + ".so");
  }

  // How often each named module has been loaded so far, in the order of names.
  std::vector<size_t> loads(const std::vector<std::string>& names) const {
    std::vector<size_t> counts(names.size());
    std::ifstream log(loadLog);
    for (std::string line; std::getline(log, line);)
      for (size_t i = 0; i < names.size(); ++i)
        if (line.ends_with("/" + names[i] + ".so")) ++counts[i];
    return counts;
  }

  // A `scan` with these arguments and, after the fixture's, these environment entries.
  HostRun scan(const std::vector<std::string>& args = {}, const std::vector<std::string>& extra = {}) {
    const std::vector<std::string> saved = environment;
    environment.insert(environment.end(), extra.begin(), extra.end());
    std::vector<std::string> command{"scan"};
    command.insert(command.end(), args.begin(), args.end());
    HostRun run = runHost(command);
    environment = saved;
    EXPECT_TRUE(run.ok) << run.err;
    return run;
  }

  Json cacheDocument() const {
    std::ifstream in(cacheFile);
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}, error;
    return Json::parse(text, error);
  }

  // Both in HOME, which exists from SetUp on.
  fs::path loadLog;
  fs::path cacheFile;
};

TEST_F(ScanCacheHome, LoadsOnlyWhatChangedAndForgetsWhatIsGone) {
  const std::vector<std::string> names{"CopyA", "CopyB", "CopyCrash"};
  copyProbe("ScanProbeAra", "CopyA");
  const std::string pathB = copyProbe("ScanProbeAra", "CopyB");
  copyProbe("ScanProbeCrash", "CopyCrash");

  const HostRun first = scan();
  ScanOutput firstScan(first);
  ASSERT_EQ(firstScan.pluginsOf(pathB).size(), 2u) << first.out;
  EXPECT_EQ(loads(names), (std::vector<size_t>{1, 1, 1}));
  {
    SCOPED_TRACE("a second scan loads no unchanged module and prints the same");
    const HostRun again = scan();
    EXPECT_EQ(again.out, first.out);
    EXPECT_EQ(ScanOutput(again).progressLines, std::vector<std::string>{"PROGRESS 0/0 "});
    EXPECT_EQ(loads(names), (std::vector<size_t>{1, 1, 1}));
  }

  struct Change {
    const char* what;
    std::function<void()> make;
    std::vector<size_t> loadsAfter;
  } changes[] = {
      {"the binary's modification time", [&] { touch(binaryOf("CopyA")); }, {2, 1, 1}},
      {"the binary rewritten", [&] { std::ofstream(binaryOf("CopyCrash"), std::ios::app) << "tail"; }, {2, 1, 2}},
      {"the bundle folder",
       [&] { std::ofstream(home / ".vst3/CopyB.vst3/notes.txt") << "a file beside Contents"; }, {2, 2, 2}},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(std::string("a change of ") + change.what + " loads that module again, alone");
    change.make();
    const HostRun run = scan();
    EXPECT_EQ(run.out, first.out);
    EXPECT_EQ(loads(names), change.loadsAfter);
    EXPECT_EQ(ScanOutput(run).progressLines.size(), 2u) << run.err;
  }
  {
    SCOPED_TRACE("a removed module leaves the list and the cache");
    fs::remove_all(pathB);
    ScanOutput scanned(scan());
    EXPECT_TRUE(scanned.pluginsOf(pathB).empty());
    EXPECT_EQ(scanned.result["plugins"].array().size(), firstScan.result["plugins"].array().size() - 2);
    EXPECT_FALSE(cacheDocument()["modules"].has(pathB)) << cacheDocument().dump();
    EXPECT_TRUE(cacheDocument()["modules"].has(home.string() + "/.vst3/CopyA.vst3"));
    EXPECT_EQ(loads(names), (std::vector<size_t>{2, 2, 2}));
  }
}

// LV2 bundles are listed from their metadata and kept in the cache under their metadata files'
// stamps: a bundle whose files are unchanged is not read again, shown by data files garbled
// behind the cache's back (same size, same time) that a fresh read refuses; a file that
// changed is read again, alone.
TEST_F(ScanCacheHome, Lv2BundlesAreReadAgainOnlyWhenTheirMetadataChanges) {
  const fs::path userLv2 = home / ".lv2";
  const std::string ports = lv2AudioPort(0, true) + ", " + lv2AudioPort(1, false);
  const std::string a =
      writeLv2Bundle(userLv2, "A", "urn:lm-test:a", lv2PluginTurtle("urn:lm-test:a", "A", "lv2:Plugin", ports));
  const std::string b =
      writeLv2Bundle(userLv2, "B", "urn:lm-test:b", lv2PluginTurtle("urn:lm-test:b", "B", "lv2:Plugin", ports));
  const HostRun first = scan();
  ASSERT_EQ(ScanOutput(first).pluginWithId("lv2:urn:lm-test:a")["name"].str(), "A") << first.out;
  EXPECT_TRUE(cacheDocument()["modules"].has(a)) << cacheDocument().dump();

  for (const std::string& bundle : {a, b}) {
    const fs::path data = fs::path(bundle) / "plugin.ttl";
    const auto modified = fs::last_write_time(data);
    const size_t size = fs::file_size(data);
    std::ofstream(data, std::ios::trunc) << std::string(size, '}');
    fs::last_write_time(data, modified);
  }
  {
    SCOPED_TRACE("stamps unchanged: the cache's listings, nothing read");
    EXPECT_EQ(scan().out, first.out);
  }
  const std::string dataA = a + "/plugin.ttl";
  std::string refused;
  {
    SCOPED_TRACE("read afresh, a garbled file is refused");
    refused = ScanOutput(scan({}, {"LM_SCAN_CACHE=0"})).failureOf(a);
    EXPECT_TRUE(refused.starts_with(dataA + ": ")) << refused;
  }
  {
    SCOPED_TRACE("a file's time moved on: its bundle is read again, the other is not");
    touch(dataA);
    const ScanOutput again(scan());
    EXPECT_EQ(again.failureOf(a), refused);
    EXPECT_TRUE(again.pluginWithId("lv2:urn:lm-test:a").kind == Json::Null);
    EXPECT_EQ(again.failureOf(b), "");
    EXPECT_EQ(again.pluginWithId("lv2:urn:lm-test:b")["name"].str(), "B");
  }
}

// Failures included: the crashing and the hanging probe, and a module listed from its
// module-info file (never cached: it is not loaded).
TEST_F(ScanCacheHome, ResultsAreTheSameWithAndWithoutTheCache) {
  install({"ScanProbeCrash", "ScanProbeHang", "ScanProbeInfo"});
  copyProbe("ScanProbeAra", "CopyAra");
  const std::vector<std::string> names{"ScanProbeCrash", "ScanProbeHang", "CopyAra"};

  const HostRun uncached = scan({}, {"LM_SCAN_CACHE=0"});
  EXPECT_FALSE(fs::exists(cacheFile.parent_path())) << "LM_SCAN_CACHE=0 still made a cache";
  ScanOutput reference(uncached);
  ASSERT_EQ(reference.failureOf(modulePath("ScanProbeCrash")), "crashed while loading (signal 11)");
  ASSERT_EQ(reference.failureOf(modulePath("ScanProbeHang")), "timed out while loading");
  ASSERT_EQ(reference.pluginsOf(modulePath("ScanProbeInfo")).size(), 2u);

  struct Step {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> environment;
    size_t loadsEach;  // of each probe, after the step
  } steps[] = {
      {"a first scan fills the cache", {}, {}, 2},
      {"a second scan takes everything from it", {}, {}, 2},
      {"switched off, every module is loaded", {}, {"LM_SCAN_CACHE=0"}, 3},
      {"a rescan loads every module", {"--rescan"}, {}, 4},
      {"and the cache it rebuilt serves the next scan", {}, {}, 4},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    EXPECT_EQ(scan(step.args, step.environment).out, uncached.out);
    EXPECT_EQ(loads(names), std::vector<size_t>(names.size(), step.loadsEach));
  }

  SCOPED_TRACE("the server's \"scan\" command, with \"rescan\" only as the literal true");
  std::string error;
  std::vector<std::string> hostEnvironment = environment;
  hostEnvironment.push_back(std::string("LM_SCAN_TIMEOUT_MS=") + kShortTimeoutMs);
  auto host = HostClient::start({LM_HOST_BINARY, {}, hostEnvironment, ""}, error);
  ASSERT_TRUE(host) << error;
  struct Request {
    Json request;
    size_t loadsEach;
  } requests[] = {
      {Json{{"cmd", "scan"}}, 4},
      {Json{{"cmd", "scan"}, {"rescan", 1}}, 4},
      {Json{{"cmd", "scan"}, {"rescan", true}}, 5},
  };
  for (const Request& r : requests) {
    EXPECT_EQ(host->request(r.request).dump() + "\n", uncached.out) << r.request.dump();
    EXPECT_EQ(loads(names), std::vector<size_t>(names.size(), r.loadsEach)) << r.request.dump();
  }
  EXPECT_EQ(host->closeAndWait(), 0);
}

// A cache file that is not whole, not ours or not this version's holds nothing: every module is
// loaded, the result is the same, and the file is rebuilt for the next scan.
TEST_F(ScanCacheHome, ACorruptOrForeignCacheIsIgnoredAndRebuilt) {
  copyProbe("ScanProbeAra", "CopyA");
  copyProbe("ScanProbeAra", "CopyB");
  const std::vector<std::string> names{"CopyA", "CopyB"};
  const HostRun reference = scan();
  std::ifstream in(cacheFile);
  const std::string good{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::string otherVersion = good;
  const std::string version = std::string("\"version\":\"") + kProgramVersion + "\"";
  ASSERT_NE(otherVersion.find(version), std::string::npos) << good;
  otherVersion.replace(otherVersion.find(version), version.size(), "\"version\":\"0.0.0-other\"");

  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"cut short", good.substr(0, good.size() / 2)},
      {"not JSON", "\x01\x02 not a cache"},
      {"another program's JSON", R"({"modules":{}})"},
      {"another version's cache", otherVersion},
  };
  size_t loaded = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(cacheFile, std::ios::trunc) << c.text;
    EXPECT_EQ(scan().out, reference.out);
    EXPECT_EQ(loads(names), std::vector<size_t>(2, ++loaded));
    EXPECT_EQ(scan().out, reference.out);
    EXPECT_EQ(loads(names), std::vector<size_t>(2, loaded)) << "the cache was not rebuilt";
  }
}

// What stands where the cache belongs and is no file (a folder, a FIFO nobody writes) neither
// stops the scan nor the server's "scan": both list every plugin, as without a cache.
TEST_F(ScanCacheHome, ACacheThatIsNoFileStopsNoScan) {
  copyProbe("ScanProbeAra", "CopyA");
  const HostRun reference = scan({}, {"LM_SCAN_CACHE=0"});
  struct Case {
    const char* what;
    std::function<void()> make;
  } cases[] = {
      {"a folder", [&] { fs::create_directories(cacheFile); }},
      {"a FIFO", [&] { ASSERT_EQ(mkfifo(cacheFile.c_str(), 0600), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(cacheFile);
    fs::create_directories(cacheFile.parent_path());
    c.make();
    EXPECT_EQ(scan().out, reference.out);
    std::string error;
    auto host = HostClient::start({LM_HOST_BINARY, {}, environment, ""}, error);
    ASSERT_TRUE(host) << error;
    EXPECT_EQ(host->request(Json{{"cmd", "scan"}}).dump() + "\n", reference.out);
    EXPECT_EQ(host->closeAndWait(), 0);
  }
}

// Scans that write the cache at the same moment: the file stays whole (one of them wins), no
// temporary file is left, and the next scan loads nothing.
TEST_F(ScanCacheHome, ScansAtOnceLeaveAWholeCache) {
  copyProbe("ScanProbeAra", "CopyA");
  copyProbe("ScanProbeAra", "CopyB");
  const std::vector<std::string> names{"CopyA", "CopyB"};
  // Nothing here hangs, and four scans at once (under a sanitizer, too) can take a while for
  // one load: a load that timed out would be what the cache keeps.
  environment.push_back("LM_SCAN_TIMEOUT_MS=60000");
  const HostRun reference = scan({}, {"LM_SCAN_CACHE=0"});
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    touch(binaryOf("CopyA"));
    std::vector<HostRun> runs(4);
    std::vector<std::thread> scans;
    for (HostRun& run : runs) scans.emplace_back([&] { run = runHost({"scan"}); });
    for (std::thread& t : scans) t.join();
    for (const HostRun& run : runs) EXPECT_EQ(run.out, reference.out) << run.err;
    const Json modules = cacheDocument()["modules"];
    ASSERT_TRUE(modules.isObject());
    size_t vst3Modules = 0;
    for (const auto& [path, module] : *modules.obj) vst3Modules += path.ends_with(".vst3");
    EXPECT_EQ(vst3Modules, 2u + 17u) << "the two copies and the 17 zam-plugins modules";
    std::vector<std::string> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(cacheFile.parent_path()))
      files.push_back(entry.path().filename());
    EXPECT_EQ(files, std::vector<std::string>{"scan-cache.json"});
  }
  const std::vector<size_t> before = loads(names);
  EXPECT_EQ(scan().out, reference.out);
  EXPECT_EQ(loads(names), before);
}

// Several children at once list the same entries in the same order, with the same failures and
// the same progress lines, as one child at a time.
TEST_F(ScanCacheHome, AParallelScanListsWhatASequentialOneLists) {
  install({"ScanProbeCrash", "ScanProbeHang", "ScanProbeAra"});
  const HostRun sequential = scan({}, {"LM_SCAN_CACHE=0", "LM_SCAN_JOBS=1"});
  const ScanOutput reference(sequential);
  EXPECT_EQ(reference.failureOf(modulePath("ScanProbeHang")), "timed out while loading");
  EXPECT_EQ(reference.progressLines.size(), 3u + 17u + 1u) << sequential.err;
  for (const char* jobs : {"", "LM_SCAN_JOBS=2", "LM_SCAN_JOBS=4"}) {
    SCOPED_TRACE(std::string("parallel: ") + (*jobs ? jobs : "as many as the CPUs allow"));
    std::vector<std::string> extra{"LM_SCAN_CACHE=0"};
    if (*jobs) extra.push_back(jobs);
    const HostRun parallel = scan({}, extra);
    EXPECT_EQ(parallel.out, sequential.out);
    EXPECT_EQ(ScanOutput(parallel).progressLines, reference.progressLines);
  }
}

// A count that is no positive whole number is reported, and the scan goes on as without one.
TEST_F(ScanCacheHome, AMistypedJobCountIsReportedAndTheDefaultTaken) {
  install({"ScanProbeAra"});
  const HostRun reference = scan({}, {"LM_SCAN_CACHE=0"});
  for (const char* jobs : {"abc", "0", "-2", "3x", ""}) {
    SCOPED_TRACE(std::string("LM_SCAN_JOBS=") + jobs);
    const HostRun run = scan({}, {"LM_SCAN_CACHE=0", std::string("LM_SCAN_JOBS=") + jobs});
    EXPECT_EQ(run.out, reference.out);
    EXPECT_NE(run.err.find(std::string("LM_SCAN_JOBS=") + jobs + " is not a positive whole number; scanning "),
              std::string::npos)
        << run.err;
  }
}

// lmctl scan shows how far the modules have come, as render does, ending at 100%.
TEST_F(ScanCacheHome, LmctlScanShowsItsProgress) {
  install({"ScanProbeAra", "ScanProbeCrash"});
  std::vector<std::string> command = environment;
  command.insert(command.end(), {"LM_SCAN_CACHE=0", LM_LMCTL_BINARY, "--host", LM_HOST_BINARY, "scan"});
  HostRun run;
  run.ok = runProgram("/usr/bin/env", command, kRunLimitMs, run.out, run.err);
  EXPECT_TRUE(run.ok) << run.err;
  EXPECT_TRUE(run.out.starts_with("NAME ")) << run.out;
  EXPECT_NE(run.err.find("lmctl: scanning 100%\n"), std::string::npos) << run.err;
}

// lmctl scan asks the server for a scan the cache serves; with --rescan for one that loads
// every module again.
TEST_F(ScanCacheHome, LmctlRescanLoadsEveryModuleAgain) {
  copyProbe("ScanProbeAra", "CopyA");
  auto lmctl = [&](std::vector<std::string> args) {
    std::vector<std::string> command = environment;
    command.insert(command.end(), {LM_LMCTL_BINARY, "--host", LM_HOST_BINARY, "scan"});
    command.insert(command.end(), args.begin(), args.end());
    HostRun run;
    run.ok = runProgram("/usr/bin/env", command, kRunLimitMs, run.out, run.err);
    EXPECT_TRUE(run.ok) << run.err;
    return run.out;
  };
  const std::string first = lmctl({"--json"});
  const struct {
    std::vector<std::string> args;
    size_t loads;
  } cases[] = {{{"--json"}, 1}, {{"--json", "--rescan"}, 2}, {{"--rescan", "--json"}, 3}, {{"--json"}, 3}};
  for (const auto& c : cases) {
    EXPECT_EQ(lmctl(c.args), first);
    EXPECT_EQ(loads({"CopyA"}), std::vector<size_t>{c.loads}) << c.args.back();
  }
}

}  // namespace
}  // namespace lm::test
