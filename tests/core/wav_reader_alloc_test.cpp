// Plugins read the file from their audio threads (ARA audition): a read allocates nothing,
// whatever the frame's width.
#include <gtest/gtest.h>

#include "core/wav_reader.h"
#include "tests/support/test_files.h"
#include "tests/support/allocation_counter.h"

namespace lm::test {
namespace {

TEST(WavReaderAllocation, ReadsAllocateNothing) {
  TempFolder folder;
  // Two channels and 4100 channels (16400-byte frames) cover a narrow frame and a very wide one.
  for (uint16_t channels : {uint16_t(2), uint16_t(4100)}) {
    const std::vector<float> samples(size_t(channels) * 2000, 0.25f);
    const std::string path = folder.write("file.wav", riff(chunk("fmt ", formatBody(3, channels, 48000, 4 * channels, 32)) +
                                                           chunk("data", floatBytes(samples))));
    std::string error;
    auto reader = WavReader::open(path, error);
    ASSERT_TRUE(reader) << error;
    // Both buffers exist before counting starts, so only the reader's own allocations are counted.
    std::vector<float> floats(1024);
    std::vector<double> doubles(1024);
    gAllocations = 0;
    gCounting = true;
    // The first window starts 100 frames before the file, so it begins with zeros. The second
    // covers frames 1500 to 2523 of a 2000-frame file, runs past the end and reads into doubles.
    const bool read = reader->readChannel(1, -100, 1024, floats.data()) &&
                      reader->readChannel(1, 1500, 1024, doubles.data());
    gCounting = false;
    EXPECT_TRUE(read);
    EXPECT_EQ(gAllocations.load(), 0u) << channels << " channels";
  }
}

}  // namespace
}  // namespace lm::test
