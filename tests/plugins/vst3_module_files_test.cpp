// The VST 3 stamp for the scan cache, which tells a changed module from an unchanged one.
#include "plugins/vst3/vst3_module_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "tests/support/test_files.h"

namespace lm {
namespace {

namespace fs = std::filesystem;

// Sets the file's modification time that much later.
void moveOn(const fs::path& path, fs::file_time_type::duration by) {
  fs::last_write_time(path, fs::last_write_time(path) + by);
}

// A bundle copied from the scan probes: its stamp moves with its binary and its folder.
class Vst3ModuleStamp : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy(fs::path(LM_SCAN_PROBE_DIR) / "ScanProbeAra.vst3", bundle, fs::copy_options::recursive);
    fs::rename(bundle / "Contents/x86_64-linux/ScanProbeAra.so", binary);
  }

  test::TempFolder temp;
  fs::path bundle = fs::path(temp.path()) / "Copy.vst3";
  fs::path binary = bundle / "Contents/x86_64-linux/Copy.so";
};

TEST_F(Vst3ModuleStamp, ChangesWithTheBinaryAndTheBundleFolder) {
  const std::string path = bundle.string();
  const std::string first = vst3ModuleStamp(path);
  EXPECT_EQ(vst3ModuleStamp(path), first);
  EXPECT_EQ(first.find("missing"), std::string::npos) << first;

  struct Case {
    const char* what;
    std::function<void()> change;
  } cases[] = {
      {"the binary's time", [&] { moveOn(binary, std::chrono::nanoseconds(1)); }},
      // As `cp -p`, `rsync -t` or an unpacked archive leave a replaced binary.
      {"the binary's size, its time kept",
       [&] {
         const fs::file_time_type time = fs::last_write_time(binary);
         std::ofstream(binary, std::ios::app) << "more";
         fs::last_write_time(binary, time);
       }},
      {"the bundle folder's time", [&] { moveOn(bundle, std::chrono::seconds(1)); }},
      {"the binary gone", [&] { fs::remove(binary); }},
  };
  std::string before = first;
  for (const Case& c : cases) {
    c.change();
    const std::string after = vst3ModuleStamp(path);
    EXPECT_NE(after, before) << c.what;
    before = after;
  }
  EXPECT_NE(before.find("binary missing"), std::string::npos) << before;
}

}  // namespace
}  // namespace lm
