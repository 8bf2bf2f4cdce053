// The decoder thread between a program's output and the ring.
#include "audio/decoder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/eventually.h"
#include "tests/support/test_files.h"

namespace lm::test {
namespace {

// A relay passing on network data may cut its writes anywhere: the bytes of a sample split
// across two reads are put together, so no later sample is shifted.
TEST(Decoder, ASampleSplitAcrossReadsIsPutTogether) {
  TempFolder folder;
  const std::string fifo = folder.file("samples");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  SpscRing ring;
  ring.init(16);
  std::atomic<bool> done{false};
  std::string err;
  auto decoder = Decoder::start({"/bin/cat", fifo}, ring, done, err);
  ASSERT_TRUE(decoder) << err;
  const int fd = open(fifo.c_str(), O_WRONLY);  // once cat has opened it
  ASSERT_GE(fd, 0);
  const float samples[] = {0.25f, -0.5f, 0.75f, 1.0f};
  const auto* bytes = reinterpret_cast<const char*>(samples);
  // Every write but the last ends inside a sample; each is in the ring before the next.
  size_t written = 0;
  for (size_t end : {6u, 9u, 13u, 16u}) {
    ASSERT_EQ(write(fd, bytes + written, end - written), ssize_t(end - written));
    ASSERT_TRUE(eventually([&] { return ring.available() == end / sizeof(float); })) << end;
    written = end;
  }
  close(fd);
  ASSERT_TRUE(eventually([&] { return done.load(); }));
  EXPECT_EQ(decoder->exitCode(), 0);
  float read[4] = {};
  ASSERT_EQ(ring.read(read, 4), 4u);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(read[i], samples[i]) << i;
}

}  // namespace
}  // namespace lm::test
