// The scan cache's file: what it keeps and finds by path and stamp, what it ignores, when it
// writes.
#include "scan/scan_cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "core/program_version.h"
#include "tests/support/test_files.h"

namespace lm {
namespace {

namespace fs = std::filesystem;
using test::readFile;

Json parsed(const std::string& text) {
  std::string error;
  return Json::parse(text, error);
}

const ModuleListing kListed{parsed(R"([{"id":"vst3:/m/A.vst3|00","name":"A"}])"), ""};
const ModuleListing kFailed{Json(), "crashed while loading (signal 11)"};

std::string textOf(const ModuleListing& listing) { return listing.plugins.dump() + " / " + listing.error; }

class ScanCacheFile : public ::testing::Test {
 protected:
  // What a cache over the file finds for the module at the stamp: the listing's text, or "".
  std::string found(const std::string& modulePath, const std::string& stamp) const {
    ScanCache cache(file, true);
    ModuleListing listing;
    return cache.find(modulePath, stamp, listing) ? textOf(listing) : "";
  }

  // A cache over the file that stores what it is given and saves.
  void saveWith(std::initializer_list<std::pair<std::string, ModuleListing>> modules, bool reuse = true) const {
    ScanCache cache(file, reuse);
    for (const auto& [path, listing] : modules) cache.store(path, "stamp of " + path, listing);
    std::string error;
    ASSERT_TRUE(cache.save(error)) << error;
  }

  ino_t inode() const {
    struct stat status;
    return stat(file.c_str(), &status) == 0 ? status.st_ino : 0;
  }

  test::TempFolder temp;
  std::string file = temp.file("lm-plugin-host/scan-cache.json");
};

TEST_F(ScanCacheFile, FindsWhatWasStoredAtTheSameStampOnly) {
  saveWith({{"/m/A.vst3", kListed}, {"/m/B.vst3", kFailed}});
  EXPECT_EQ(found("/m/A.vst3", "stamp of /m/A.vst3"), textOf(kListed));
  EXPECT_EQ(found("/m/B.vst3", "stamp of /m/B.vst3"), textOf(kFailed));
  EXPECT_EQ(found("/m/A.vst3", "another stamp"), "");
  EXPECT_EQ(found("/m/C.vst3", "stamp of /m/C.vst3"), "");
}

// The file is UTF-8 JSON: a Latin-1 path would come back as another path, with U+FFFD in it.
TEST_F(ScanCacheFile, KeepsNoModuleWhosePathIsNotUtf8) {
  saveWith({{"/m/Caf\xe9.vst3", kListed}});
  EXPECT_EQ(found("/m/Caf\xe9.vst3", "stamp of /m/Caf\xe9.vst3"), "");
  EXPECT_EQ(readFile(file).find("Caf"), std::string::npos) << readFile(file);
}

TEST_F(ScanCacheFile, KeepsOnlyTheModulesOfTheLastScan) {
  saveWith({{"/m/A.vst3", kListed}, {"/m/B.vst3", kListed}});
  {
    ScanCache cache(file, true);
    ModuleListing listing;
    ASSERT_TRUE(cache.find("/m/A.vst3", "stamp of /m/A.vst3", listing));
    std::string error;
    ASSERT_TRUE(cache.save(error)) << error;
  }
  EXPECT_NE(found("/m/A.vst3", "stamp of /m/A.vst3"), "");
  EXPECT_EQ(found("/m/B.vst3", "stamp of /m/B.vst3"), "");  // the scan did not meet it: gone
}

TEST_F(ScanCacheFile, WritesOnlyWhenSomethingChanged) {
  saveWith({{"/m/A.vst3", kListed}});
  const ino_t written = inode();
  {
    ScanCache cache(file, true);
    ModuleListing listing;
    ASSERT_TRUE(cache.find("/m/A.vst3", "stamp of /m/A.vst3", listing));
    std::string error;
    ASSERT_TRUE(cache.save(error)) << error;
  }
  EXPECT_EQ(inode(), written) << "an unchanged cache was written again";
  saveWith({{"/m/A.vst3", kFailed}});
  EXPECT_NE(inode(), written);
}

TEST_F(ScanCacheFile, ARescanIgnoresTheFileAndRebuildsIt) {
  saveWith({{"/m/A.vst3", kListed}, {"/m/B.vst3", kListed}});
  ScanCache cache(file, false);
  ModuleListing listing;
  EXPECT_FALSE(cache.find("/m/A.vst3", "stamp of /m/A.vst3", listing));
  cache.store("/m/A.vst3", "stamp of /m/A.vst3", kFailed);
  std::string error;
  ASSERT_TRUE(cache.save(error)) << error;
  EXPECT_EQ(found("/m/A.vst3", "stamp of /m/A.vst3"), textOf(kFailed));
  EXPECT_EQ(found("/m/B.vst3", "stamp of /m/B.vst3"), "");
}

// A file that is not a cache of this version holds nothing; the next save replaces it.
TEST_F(ScanCacheFile, IgnoresAFileThatIsNotACacheOfThisVersion) {
  const std::string version = kProgramVersion;
  const std::string module = R"({"/m/A.vst3":{"plugins":[{"name":"A"}],"stamp":"s"}})";
  auto cacheText = [&](const std::string& format, const std::string& fileVersion, const std::string& modules) {
    return R"({"format":")" + format + R"(","modules":)" + modules + R"(,"version":")" + fileVersion + R"("})";
  };
  ASSERT_EQ(found("/m/A.vst3", "s"), "");  // no file at all
  const std::string ours = cacheText("lm-plugin-host scan cache", version, module);
  fs::create_directories(fs::path(file).parent_path());
  std::ofstream(file) << ours;
  ASSERT_NE(found("/m/A.vst3", "s"), "") << "the well-formed file of this version must be found";

  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"not JSON", "{\"format\":"},
      {"cut short", ours.substr(0, ours.size() / 2)},
      {"not an object", "[1,2]"},
      {"no marker", "{\"modules\":" + module + "}"},
      {"another program's", cacheText("something else", version, module)},
      {"another version's", cacheText("lm-plugin-host scan cache", version + ".1", module)},
      {"modules not an object", cacheText("lm-plugin-host scan cache", version, "[]")},
      {"a module without a stamp", cacheText("lm-plugin-host scan cache", version, R"({"/m/A.vst3":{"plugins":[]}})")},
      {"a module neither listed nor failed",
       cacheText("lm-plugin-host scan cache", version, R"({"/m/A.vst3":{"stamp":"s"}})")},
      {"an entry that is not an object",
       cacheText("lm-plugin-host scan cache", version, R"({"/m/A.vst3":{"plugins":[1],"stamp":"s"}})")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(file, std::ios::trunc) << c.text;
    EXPECT_EQ(found("/m/A.vst3", "s"), "");
    saveWith({{"/m/B.vst3", kListed}});
    EXPECT_NE(found("/m/B.vst3", "stamp of /m/B.vst3"), "") << readFile(file);
  }
}

// What stands where the file belongs and is no cache file holds nothing and stalls nobody; the
// next save replaces it where a rename can (not over a folder, which it reports instead).
TEST_F(ScanCacheFile, IgnoresWhatIsNotARegularFileOfASaneSize) {
  std::string cacheOfB;
  saveWith({{"/m/B.vst3", kListed}});
  cacheOfB = readFile(file);
  struct Case {
    const char* what;
    std::function<void()> make;
    bool replaceable;
  } cases[] = {
      {"a folder", [&] { fs::create_directory(file); }, false},
      {"a FIFO without a writer", [&] { ASSERT_EQ(mkfifo(file.c_str(), 0600), 0); }, true},
      {"a link to an endless device", [&] { fs::create_symlink("/dev/zero", file); }, true},
      // Whitespace after a JSON document is allowed: only the size can refuse this one.
      {"a cache padded past 8 MiB",
       [&] { std::ofstream(file) << cacheOfB << std::string((size_t(8) << 20) + 1, ' '); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(file);
    c.make();
    EXPECT_EQ(found("/m/B.vst3", "stamp of /m/B.vst3"), "");
    ScanCache cache(file, true);
    cache.store("/m/B.vst3", "stamp of /m/B.vst3", kListed);
    std::string error;
    EXPECT_EQ(cache.save(error), c.replaceable) << error;
    if (c.replaceable) {
      EXPECT_NE(found("/m/B.vst3", "stamp of /m/B.vst3"), "");
    }
  }
  fs::remove_all(file);
}

}  // namespace
}  // namespace lm
