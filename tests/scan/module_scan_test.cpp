// The scan over formats registered by the test alone: one that lists from metadata only and
// one that loads its modules in children, whose child runs in process through the scan's own
// seam for it. Both are found, listed, cached and listed again from the cache.
#include "scan/module_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_files.h"

namespace lm {
namespace {

namespace fs = std::filesystem;

// What the fake formats' hooks were asked, as "<hook> <module file name>", in any order.
std::mutex gCallsMutex;
std::vector<std::string> gCalls;
// Where the fake formats' modules live: one folder per module, so that they are found in the
// order of the folders.
std::vector<std::string> gFolders;

void called(const char* hook, const std::string& module) {
  std::lock_guard lock(gCallsMutex);
  gCalls.push_back(std::string(hook) + " " + fs::path(module).filename().string());
}

// A module is a file; what it holds says what it lists.
std::string contentOf(const std::string& module) {
  std::ifstream file(module);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::string stampOf(const std::string& module) {
  called("stamp", module);
  return contentOf(module);
}

// One entry per word of the content.
Json entriesOf(const std::string& module, const char* format) {
  Json plugins = Json::makeArray();
  std::istringstream words(contentOf(module));
  for (std::string word; words >> word;) plugins.push(Json{{"format", format}, {"name", word}});
  return plugins;
}

// Lists from metadata only: "locked" cannot be looked into, an empty module says nothing.
MetadataLook lookAtMetadataOnly(const std::string& module, ModuleListing& listing) {
  called("look", module);
  const std::string content = contentOf(module);
  if (content == "locked") {
    listing = {kNull, "Permission denied"};
    return MetadataLook::kUnreadable;
  }
  if (content.empty()) return MetadataLook::kNeedsCode;
  listing = {entriesOf(module, "FakeMeta"), ""};
  return MetadataLook::kListed;
}

// A quick look for the format that loads: only content starting "info" is metadata enough.
MetadataLook lookForInfo(const std::string& module, ModuleListing& listing) {
  called("look", module);
  if (!contentOf(module).starts_with("info")) return MetadataLook::kNeedsCode;
  listing = {entriesOf(module, "FakeCode"), ""};
  return MetadataLook::kListed;
}

Json load(const std::string& module, std::string& error) {
  called("load", module);
  if (contentOf(module) == "crash") {
    error = "crashed while loading (signal 11)";
    return kNull;
  }
  return entriesOf(module, "FakeCode");
}

std::vector<std::string> folders() { return gFolders; }

const std::array<PluginFormat, 2> kFakeFormats = {
    PluginFormat{"FakeMeta", "meta:", nullptr,
                 ScanHooks{.moduleSuffix = ".meta",
                           .moduleFolders = folders,
                           .stamp = stampOf,
                           .listFromMetadata = lookAtMetadataOnly}},
    PluginFormat{"FakeCode", "code:", nullptr,
                 ScanHooks{.moduleSuffix = ".code",
                           .moduleFolders = folders,
                           .stamp = stampOf,
                           .listFromMetadata = lookForInfo,
                           .listInProcess = load}},
};

// What `scan-module` would print, without a process: the same hook, on the scan's pool.
ChildListing listInProcess(const PluginFormat& format, const std::string& module) {
  std::string error;
  Json plugins = format.scan.listInProcess(module, error);
  return {{plugins, error}};
}

class FakeFormatScan : public ::testing::Test {
 protected:
  void SetUp() override {
    gCalls.clear();
    gFolders.clear();
    for (const auto& [name, content] : kModules) module(name, content);
  }

  // Writes the module in a folder of its own, the folders in the order first written.
  void module(const std::string& name, const std::string& content) {
    const fs::path folder = fs::path(temp.path()) / ("folder of " + name);
    if (!fs::exists(folder)) {
      fs::create_directory(folder);
      gFolders.push_back(folder.string());
    }
    std::ofstream(folder / name) << content;
  }

  // One scan of the fake formats, over the cache file unless told not to keep one; the calls
  // to the hooks it made, sorted, are left in calls.
  Json scan(bool cached = true) {
    gCalls.clear();
    progress.clear();
    ScanCache cache(cacheFile, true);
    const ScanContext context{[&](size_t done, size_t total, const std::string& module) {
                                progress.push_back(std::to_string(done) + "/" + std::to_string(total) + " " +
                                                   fs::path(module).filename().string());
                              },
                              cached ? &cache : nullptr, listInProcess};
    Json result = scanFormats(kFakeFormats, context);
    std::string error;
    EXPECT_TRUE(cache.save(error)) << error;
    calls = gCalls;
    std::sort(calls.begin(), calls.end());
    return result;
  }

  // The calls of one hook, by module file name, sorted.
  std::vector<std::string> callsOf(const std::string& hook) const {
    std::vector<std::string> names;
    for (const std::string& call : calls)
      if (call.starts_with(hook + " ")) names.push_back(call.substr(hook.size() + 1));
    return names;
  }

  using Names = std::vector<std::string>;
  const std::vector<std::pair<std::string, std::string>> kModules = {
      {"A.meta", "alpha beta"}, {"Empty.meta", ""},      {"Locked.meta", "locked"}, {"C.code", "gamma"},
      {"Info.code", "info"},    {"Crash.code", "crash"}, {"D.code", "delta"},       {"notes.txt", "no module"},
  };
  test::TempFolder temp;
  std::string cacheFile = temp.file("scan-cache.json");
  std::vector<std::string> progress;
  std::vector<std::string> calls;
};

TEST_F(FakeFormatScan, ListsBothFormatsInTheirOrder) {
  const Json result = scan();
  EXPECT_EQ(result["plugins"].dump(),
            R"([{"format":"FakeMeta","name":"alpha"},{"format":"FakeMeta","name":"beta"},)"
            R"({"format":"FakeCode","name":"info"},{"format":"FakeCode","name":"gamma"},)"
            R"({"format":"FakeCode","name":"delta"}])");
  auto failure = [&](const std::string& name, const std::string& error) {
    return Json{{"error", error}, {"path", temp.path() + "/folder of " + name + "/" + name}};
  };
  Json failed = Json::makeArray();
  failed.push(failure("Empty.meta", "cannot be listed without loading it"));
  failed.push(failure("Locked.meta", "Permission denied"));
  failed.push(failure("Crash.code", "crashed while loading (signal 11)"));
  EXPECT_EQ(result["failed"].dump(), failed.dump());
  EXPECT_EQ(progress, (Names{"0/3 C.code", "1/3 Crash.code", "2/3 D.code", "3/3 "}));
  EXPECT_EQ(callsOf("look"), (Names{"A.meta", "C.code", "Crash.code", "D.code", "Empty.meta", "Info.code",
                                    "Locked.meta"}));
  EXPECT_EQ(callsOf("load"), (Names{"C.code", "Crash.code", "D.code"}));
}

TEST_F(FakeFormatScan, ASecondScanTakesWhatTheCacheKnows) {
  const Json first = scan();
  const Json second = scan();
  EXPECT_EQ(second.dump(), first.dump());
  // The metadata-only format's listings are cached, but for the module it could not look
  // into; the loading format's quick look is made at every scan, its loads are cached.
  EXPECT_EQ(callsOf("look"), (Names{"C.code", "Crash.code", "D.code", "Info.code", "Locked.meta"}));
  EXPECT_EQ(callsOf("load"), Names{});
  EXPECT_EQ(progress, Names{"0/0 "});

  module("A.meta", "alpha beta gamma");
  module("D.code", "delta epsilon");
  const Json third = scan();
  EXPECT_EQ(callsOf("look"), (Names{"A.meta", "C.code", "Crash.code", "D.code", "Info.code", "Locked.meta"}));
  EXPECT_EQ(callsOf("load"), Names{"D.code"});
  EXPECT_EQ(third["plugins"].array().size(), first["plugins"].array().size() + 2);
}

TEST_F(FakeFormatScan, ListsTheSameWithoutACache) {
  const Json cached = scan();
  const Json again = scan();
  const Json uncached = scan(false);
  EXPECT_EQ(uncached.dump(), cached.dump());
  EXPECT_EQ(again.dump(), cached.dump());
  EXPECT_EQ(callsOf("stamp"), Names{});
  EXPECT_EQ(callsOf("load"), (Names{"C.code", "Crash.code", "D.code"}));
}

}  // namespace
}  // namespace lm
