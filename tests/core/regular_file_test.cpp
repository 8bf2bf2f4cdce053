// Reading a file named from outside: a regular file is read whole up to a bound; anything else
// is refused at once, never waited on or read without end.
#include "core/regular_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/test_files.h"

namespace lm {
namespace {

namespace fs = std::filesystem;

// The bound is inclusive: the twelve-byte file reads with a bound of 12 and is refused at 11. A
// symlink to a regular file is followed and read as the file itself.
TEST(RegularFile, ReadsARegularFileWholeUpToTheBound) {
  test::TempFolder temp;
  const std::string path = temp.write("text", "twelve bytes");
  const std::string link = temp.file("link");
  fs::create_symlink(path, link);
  std::string text, error;
  EXPECT_TRUE(readRegularFile(path, 12, text, error)) << error;
  EXPECT_EQ(text, "twelve bytes");
  EXPECT_TRUE(readRegularFile(link, 12, text, error)) << error;
  EXPECT_EQ(text, "twelve bytes");
  EXPECT_FALSE(readRegularFile(path, 11, text, error));
  EXPECT_EQ(error, path + " is larger than 11 bytes");
  // A refusal leaves the text empty rather than holding the contents of the earlier successful
  // read.
  EXPECT_EQ(text, "");
}

TEST(RegularFile, RefusesWhatIsNoRegularFileWithoutWaiting) {
  test::TempFolder temp;
  // Opening a FIFO for reading would wait until a writer came, and a link to /dev/zero leads to a
  // device with no end. Both, /dev/null and the folder itself get one message, while a missing
  // path reports the system's error.
  const std::string fifo = temp.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string linkToDevice = temp.file("zero");
  fs::create_symlink("/dev/zero", linkToDevice);
  struct Case {
    std::string path;
    std::string error;
  } cases[] = {
      {fifo, fifo + " is not a regular file"},
      {linkToDevice, linkToDevice + " is not a regular file"},
      {"/dev/null", "/dev/null is not a regular file"},
      {temp.path(), temp.path() + " is not a regular file"},
      {temp.file("missing"), "Could not open " + temp.file("missing") + ": No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // The text starts non-empty, so each refusal is seen to clear it.
    std::string text = "left over", error;
    EXPECT_FALSE(readRegularFile(c.path, 1 << 20, text, error));
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(text, "");
    EXPECT_EQ(openRegularFile(c.path, error), -1);
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
}  // namespace lm
