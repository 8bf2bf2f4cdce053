// Replacing a file whole: the new contents in place, its folders made, nothing left beside it,
// and a replacement that cannot happen leaves the old file and says why.
#include "core/file_replace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_files.h"

namespace lm {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::TempFolder;

// Sorted file names let the comparison ignore directory order. This shows that no temporary file
// is left beside the target.
std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Missing parent folders are created on the first write.
TEST(ReplaceFile, WritesTheNewContentsAndNothingBeside) {
  TempFolder temp;
  const std::string path = temp.file("made/on/demand/cache.json");
  std::string error;
  ASSERT_TRUE(replaceFile(path, "first", error)) << error;
  EXPECT_EQ(readFile(path), "first");
  ASSERT_TRUE(replaceFile(path, "second, longer", error)) << error;
  // Replacing "second, longer" with an empty string must leave an empty file, not stale bytes.
  ASSERT_TRUE(replaceFile(path, "", error)) << error;
  EXPECT_EQ(readFile(path), "");
  ASSERT_TRUE(replaceFile(path, "third", error)) << error;
  EXPECT_EQ(readFile(path), "third");
  // Only the target remains in its folder after four replacements.
  EXPECT_EQ(namesIn(fs::path(path).parent_path()), std::vector<std::string>{"cache.json"});
}

// Errors read "Could not <create|replace> <path>: <system error>". A file standing where a folder
// must be is reported at the file's path, while a directory at the target itself is reported as
// the target.
TEST(ReplaceFile, FailsWithTheReasonAndLeavesTheOldFile) {
  TempFolder temp;
  const std::string blocker = temp.write("blocker", "a file where a folder should be");
  fs::create_directory(temp.file("folder"));
  struct Case {
    std::string path;
    std::string error;
  } cases[] = {
      {blocker + "/cache.json", "Could not create " + blocker + ": Not a directory"},
      {temp.file("folder"), "Could not replace " + temp.file("folder") + ": Is a directory"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(replaceFile(c.path, "new", error)) << c.path;
    EXPECT_EQ(error, c.error);
  }
  // The blocking file keeps its contents, and no temporary is left in the folder by either
  // failure.
  EXPECT_EQ(readFile(blocker), "a file where a folder should be");
  EXPECT_EQ(namesIn(temp.path()), (std::vector<std::string>{"blocker", "folder"}));
}

// Writers at once: a reader only ever sees one writer's whole contents.
TEST(ReplaceFile, ReadersSeeOnlyWholeContentsWhileOthersWrite) {
  TempFolder temp;
  const std::string path = temp.file("shared");
  // The two contents differ in size and letter, so a partial or mixed read can match neither.
  const std::string contents[] = {std::string(100000, 'a'), std::string(200000, 'b')};
  std::string error;
  ASSERT_TRUE(replaceFile(path, contents[0], error)) << error;
  std::vector<std::thread> writers;
  for (const std::string& text : contents)
    writers.emplace_back([&path, &text] {
      std::string writeError;
      // Each thread keeps its own error string, so no string is shared between threads.
      for (int i = 0; i < 50; ++i) EXPECT_TRUE(replaceFile(path, text, writeError)) << writeError;
    });
  // The main thread reads while both writers run, and every read must equal one whole contents.
  for (int i = 0; i < 200; ++i) {
    const std::string seen = readFile(path);
    EXPECT_TRUE(seen == contents[0] || seen == contents[1]) << seen.size() << " bytes";
  }
  for (std::thread& writer : writers) writer.join();
  // After both writers finish, no temporary from either one remains.
  EXPECT_EQ(namesIn(temp.path()), std::vector<std::string>{"shared"});
}

}  // namespace
}  // namespace lm
