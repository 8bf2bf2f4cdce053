// The WAV reader against files sox writes in every format it reads, RF64, hand-made headers
// that state odd or hostile things, and files cut at every length.
#include "core/wav_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <future>
#include <random>

#include "core/child_process.h"
#include "tests/support/test_files.h"

namespace lm::test {
namespace {

constexpr uint32_t kChannels = 3;
constexpr uint32_t kFrames = 3000;
constexpr uint32_t kRate = 44100;

// Distinct per channel and frame, never near full scale (so no format clips it).
float sourceSample(uint32_t frame, uint32_t channel) {
  // Scaling by 0.8 keeps every value within ±0.8. The channel term shifts the phase: at frame 0,
  // channel 0 gives 0.8·sin(0.013) ≈ 0.0104, while channel 1 gives 0.8·sin(1.026) ≈ 0.684.
  return 0.8f * float(std::sin(0.013 * (frame + 1) * (channel + 1) + channel));
}

// Samples are interleaved frame by frame. The format tag is 3 (IEEE float), with a block align of
// 4 bytes per channel and 32 bits per sample.
std::string sourceWav(uint32_t channels = kChannels, uint32_t frames = kFrames) {
  std::vector<float> samples;
  for (uint32_t f = 0; f < frames; ++f)
    for (uint32_t c = 0; c < channels; ++c) samples.push_back(sourceSample(f, c));
  return riff(chunk("fmt ", formatBody(3, uint16_t(channels), kRate, uint16_t(4 * channels), 32)) +
              chunk("data", floatBytes(samples)));
}

// A failure is recorded with the path and the error, but the null reader is still returned, so
// each caller follows with ASSERT_TRUE to stop the test there.
std::unique_ptr<WavReader> openOk(const std::string& path) {
  std::string err;
  auto reader = WavReader::open(path, err);
  EXPECT_TRUE(reader) << path << ": " << err;
  return reader;
}

// Expects the open to be refused and returns its message, so the caller can compare the reason.
std::string openError(const std::string& path) {
  std::string err;
  auto reader = WavReader::open(path, err);
  EXPECT_FALSE(reader) << path;
  return err;
}

// Each test gets its own TempFolder, so names such as source.wav never collide between tests.
class WavReaderTest : public testing::Test {
 protected:
  TempFolder folder;
};

struct SoxFormat {
  const char* name;
  std::vector<std::string> options;  // sox output options
  uint32_t bits;
  bool isFloat;
  double tolerance;  // half a quantisation step
};

TEST_F(WavReaderTest, ReadsEveryFormatSoxWrites) {
  // The test is skipped, not failed, when sox is missing from /usr/bin.
  if (access("/usr/bin/sox", X_OK) != 0) GTEST_SKIP() << "sox is not installed";
  const std::string source = folder.write("source.wav", sourceWav());
  // The tolerance is half a step of each integer width, for example 0.5/32768 for 16 bits. Float
  // output must match exactly apart from the 1e-7 added below.
  const SoxFormat formats[] = {
      {"u8", {"-b", "8", "-e", "unsigned-integer"}, 8, false, 0.5 / 128},
      {"s16", {"-b", "16", "-e", "signed-integer"}, 16, false, 0.5 / 32768},
      {"s24", {"-b", "24", "-e", "signed-integer"}, 24, false, 0.5 / 8388608},
      {"s32", {"-b", "32", "-e", "signed-integer"}, 32, false, 1e-7},
      {"f32", {"-b", "32", "-e", "floating-point"}, 32, true, 0},
      {"f64", {"-b", "64", "-e", "floating-point"}, 64, true, 0},
  };
  for (const SoxFormat& format : formats) {
    // "wav" writes the extensible header for three channels; "wavpcm" the classic one.
    for (const char* type : {"wav", "wavpcm"}) {
      const std::string path = folder.file(std::string(format.name) + "-" + type + ".wav");
      // -D turns off sox's dithering, which would add noise beyond half a quantisation step.
      std::vector<std::string> args{"-D", source};
      args.insert(args.end(), format.options.begin(), format.options.end());
      // -t names the output type ahead of the output path.
      args.insert(args.end(), {"-t", type, path});
      std::string out, err;
      ASSERT_TRUE(runProgram("/usr/bin/sox", args, 30000, out, err)) << err;

      SCOPED_TRACE(path);
      auto reader = openOk(path);
      ASSERT_TRUE(reader);
      EXPECT_EQ(reader->channels(), kChannels);
      EXPECT_EQ(reader->sampleRate(), kRate);
      EXPECT_EQ(reader->frames(), kFrames);
      EXPECT_EQ(reader->bitsPerSample(), format.bits);
      EXPECT_EQ(reader->isFloat(), format.isFloat);
      // Each channel is read whole into doubles and compared frame by frame with the float source.
      for (uint32_t c = 0; c < kChannels; ++c) {
        std::vector<double> samples(kFrames);
        ASSERT_TRUE(reader->readChannel(c, 0, kFrames, samples.data()));
        for (uint32_t f = 0; f < kFrames; ++f)  // sox converts through 32-bit integers: 1e-7 more
          ASSERT_NEAR(samples[f], sourceSample(f, c), format.tolerance + 1e-7) << "channel " << c << " frame " << f;
      }
    }
  }
}

// Any window, inside, across either end or wholly outside the file, reads what a full read
// holds there and zeros elsewhere.
TEST_F(WavReaderTest, RandomWindowsMatchTheWholeFile) {
  auto reader = openOk(folder.write("source.wav", sourceWav()));
  ASSERT_TRUE(reader);
  std::mt19937 random(7);
  // Starts run from -4000 to 4000 and counts from 0 to 5000. Windows therefore fall wholly before
  // the file (start -4000, count 3000), across either end, inside it, or wholly after it.
  std::uniform_int_distribution<int64_t> startOf(-4000, int64_t(kFrames) + 1000), countOf(0, 5000);
  for (int i = 0; i < 200; ++i) {
    const int64_t start = startOf(random), count = countOf(random);
    // Cycling i % 3 reads every channel in turn.
    const uint32_t channel = uint32_t(i % kChannels);
    // Prefilling with 42 makes any element the read leaves unwritten show up as a mismatch.
    std::vector<float> window(size_t(count), 42.0f);
    ASSERT_TRUE(reader->readChannel(channel, start, count, window.data()));
    for (int64_t k = 0; k < count; ++k) {
      const int64_t frame = start + k;
      const float expected = frame >= 0 && frame < int64_t(kFrames) ? sourceSample(uint32_t(frame), channel) : 0.0f;
      ASSERT_EQ(window[size_t(k)], expected) << "start " << start << " count " << count << " at " << k;
    }
  }
}

TEST_F(WavReaderTest, FramesWiderThanABatchAreReadOneSampleAtATime) {
  constexpr uint32_t kWide = 4100, kWideFrames = 40;  // 16400-byte frames
  auto reader = openOk(folder.write("wide.wav", sourceWav(kWide, kWideFrames)));
  ASSERT_TRUE(reader);
  // First, a middle and the last of 4100 channels.
  for (uint32_t channel : {0u, 2049u, kWide - 1}) {
    std::vector<float> window(50, 42.0f);
    // Starting at -5 gives five leading zeros, then frames 0 to 39, then five zeros after the last
    // frame.
    ASSERT_TRUE(reader->readChannel(channel, -5, 50, window.data()));
    for (int64_t k = 0; k < 50; ++k) {
      const int64_t frame = k - 5;
      const float expected = frame >= 0 && frame < kWideFrames ? sourceSample(uint32_t(frame), channel) : 0.0f;
      ASSERT_EQ(window[size_t(k)], expected) << "channel " << channel << " at " << k;
    }
  }
}

TEST_F(WavReaderTest, WindowsAtTheExtremesOfTheFramesNeitherOverflowNorRead) {
  auto reader = openOk(folder.write("source.wav", sourceWav()));
  ASSERT_TRUE(reader);
  float values[4] = {9, 9, 9, 9};
  // Here start + count does not fit in int64_t, so the window has to be judged without that sum.
  EXPECT_TRUE(reader->readChannel(0, INT64_MAX - 1, 4, values));
  // INT64_MIN has no positive counterpart, so this window lies wholly before the file.
  EXPECT_TRUE(reader->readChannel(0, INT64_MIN, 4, values));
  // Only the final contents are checked, so this shows that the second window wrote zeros.
  for (float v : values) EXPECT_EQ(v, 0.0f);
  // Start -2 with count 4: values[0] and values[1] are zeros, and values[2] and values[3] are
  // frames 0 and 1.
  EXPECT_TRUE(reader->readChannel(0, -2, 4, values));
  EXPECT_EQ(values[1], 0.0f);
  EXPECT_EQ(values[2], sourceSample(0, 0));
}

TEST_F(WavReaderTest, FramesBeforeTheFileReadAsZeros) {
  auto reader = openOk(folder.write("source.wav", sourceWav()));
  ASSERT_TRUE(reader);
  float values[20];
  // Half the window lies before frame 0, so the first ten outputs are zeros.
  ASSERT_TRUE(reader->readChannel(1, -10, 20, values));
  for (int k = 0; k < 10; ++k) EXPECT_EQ(values[k], 0.0f);
  for (int k = 10; k < 20; ++k) EXPECT_EQ(values[k], sourceSample(uint32_t(k - 10), 1));
}

TEST_F(WavReaderTest, ABadChannelOrCountFailsWithoutTouchingTheOutput) {
  auto reader = openOk(folder.write("source.wav", sourceWav()));
  ASSERT_TRUE(reader);
  float values[2] = {5, 5};
  // Channel 3 is one past the last channel, and the count of -1 is negative. Both calls are
  // refused before writing.
  EXPECT_FALSE(reader->readChannel(kChannels, 0, 2, values));
  EXPECT_FALSE(reader->readChannel(0, 0, -1, values));
  EXPECT_EQ(values[0], 5.0f);
  EXPECT_EQ(values[1], 5.0f);
}

TEST_F(WavReaderTest, IntegerEdgesDecodeExactly) {
  struct Case {
    const char* name;
    uint16_t blockAlign, bits;
    std::string sample;
    double value;
  } cases[] = {
      {"8-bit midpoint", 1, 8, "\x80", 0.0},
      {"8-bit lowest", 1, 8, std::string(1, '\0'), -1.0},
      {"16-bit lowest", 2, 16, le16(0x8000), -1.0},
      {"24-bit lowest", 3, 24, std::string("\x00\x00\x80", 3), -1.0},
      {"24-bit highest", 3, 24, "\xFF\xFF\x7F", 8388607.0 / 8388608.0},
      {"32-bit lowest", 4, 32, le32(0x80000000), -1.0},
      {"20 bits in 3-byte containers read as 24", 3, 20, std::string("\x00\x00\x40", 3), 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Format tag 1 (PCM), one channel, with each case's block align and bit depth.
    const std::string path = folder.write("edge.wav", riff(chunk("fmt ", formatBody(1, 1, 8000, c.blockAlign, c.bits)) +
                                                           chunk("data", c.sample)));
    auto reader = openOk(path);
    ASSERT_TRUE(reader);
    // The value starts at 7, so a read that writes nothing cannot pass a case whose expected value
    // is 0.
    double value = 7;
    ASSERT_TRUE(reader->readChannel(0, 0, 1, &value));
    // Equality is exact. 0x80 in unsigned 8-bit is the midpoint 0, and 0x7FFFFF gives
    // 8388607/8388608. With 20 bits in a 3-byte container, 0x400000 is read as 24-bit, giving
    // 4194304/8388608 = 0.5.
    EXPECT_EQ(value, c.value);
  }
}

TEST_F(WavReaderTest, Rf64TakesTheDataSizeFromDs64) {
  std::vector<float> samples{0.25f, -0.5f, 0.75f, 1.0f};
  // The second 64-bit field holds the data size, 16 bytes for four floats. The third holds the
  // count of four samples.
  const std::string ds64 = le64(0) + le64(samples.size() * 4) + le64(samples.size()) + le32(0);
  // Eight zero bytes follow the data, so the file's remaining length would give 24 bytes, which is
  // six frames. Only the ds64 size limits the data to four frames.
  const std::string path = folder.write(
      "big.wav", riff(chunk("ds64", ds64) + chunk("fmt ", formatBody(3, 1, 48000, 4, 32)) +
                          chunkClaiming("data", 0xFFFFFFFF, floatBytes(samples)) + std::string(8, '\0'),
                      "RF64"));
  auto reader = openOk(path);
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->frames(), 4u);  // not the 6 the file's length would give
  float values[5];
  // Five frames are asked of a four-frame file, so the fifth reads as zero.
  ASSERT_TRUE(reader->readChannel(0, 0, 5, values));
  EXPECT_EQ(values[2], 0.75f);
  EXPECT_EQ(values[4], 0.0f);
}

// A data size past the file's end reads to the end of the file, whole frames only; among such
// sizes the 0xFFFFFFFF of a plain RIFF writer that never went back to fill it in.
TEST_F(WavReaderTest, DataLongerThanTheFileIsCutToWholeFrames) {
  // 16-bit stereo has a block align of 4, so the ten data bytes present give 10 / 4 = 2 whole
  // frames. The last two bytes are dropped, whether the claim is 4000 or 0xFFFFFFFF.
  const uint32_t claims[] = {4000, 0xFFFFFFFF};
  for (const uint32_t claimed : claims) {
    const std::string path = folder.write("cut.wav", riff(chunk("fmt ", formatBody(1, 2, 8000, 4, 16)) +
                                                          chunkClaiming("data", claimed, std::string(10, '\0'))));
    auto reader = openOk(path);
    ASSERT_TRUE(reader) << claimed;
    EXPECT_EQ(reader->frames(), 2u) << claimed;
  }
}

TEST_F(WavReaderTest, UnknownChunksAreSkippedAndALaterFormatWins) {
  // A 16-bit PCM format at 8000 Hz comes first and a float format at 22050 Hz second, with a LIST
  // chunk between them.
  const std::string path = folder.write(
      "chunks.wav", riff(chunk("fmt ", formatBody(1, 1, 8000, 2, 16)) + chunk("LIST", "odd") +
                         chunk("fmt ", formatBody(3, 1, 22050, 4, 32)) + chunk("data", floatBytes({0.5f}))));
  auto reader = openOk(path);
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->sampleRate(), 22050u);
  float value = 0;
  // The one data value is decoded as float, which confirms that the whole later format, not just
  // its rate, took effect.
  ASSERT_TRUE(reader->readChannel(0, 0, 1, &value));
  EXPECT_EQ(value, 0.5f);
}

TEST_F(WavReaderTest, HostileHeadersAreRefusedWithTheirReason) {
  // 16-bit stereo with a block align of 4, and eight data bytes, which is two frames. Each case
  // changes one thing around these.
  const std::string pcm16 = chunk("fmt ", formatBody(1, 2, 8000, 4, 16));
  const std::string data = chunk("data", std::string(8, '\0'));
  struct Case {
    const char* name;
    std::string bytes;
    std::string error;
  } cases[] = {
      {"not RIFF", "RIFX" + le32(100) + "WAVE" + pcm16 + data, "Not a WAV file"},
      {"not WAVE", "RIFF" + le32(100) + "AVI " + pcm16 + data, "Not a WAV file"},
      {"shorter than a header", "RIFF", "Not a WAV file"},
      {"nothing after the header", riff(""), "WAV has no audio data chunk"},
      {"no data chunk", riff(pcm16), "WAV has no audio data chunk"},
      {"cut inside a chunk header", riff(pcm16 + "dat"), "WAV has no audio data chunk"},
      {"a chunk running past the end", riff(chunkClaiming("LIST", 1000, "abc") + data), "WAV has no audio data chunk"},
      {"a format chunk cut short", riff(chunkClaiming("fmt ", 16, "\x01\x00\x02")), "WAV has no audio data chunk"},
      {"a chunk of unknown size", riff(chunkClaiming("JUNK", 0xFFFFFFFF, "") + data),
       "Chunk with unknown size before the audio data"},
      {"data before the format", riff(data + pcm16), "WAV has no format chunk before its audio"},
      {"a format chunk too short", riff(chunk("fmt ", std::string(14, '\x01')) + data),
       "WAV has no format chunk before its audio"},
      {"ADPCM", riff(chunk("fmt ", formatBody(2, 2, 8000, 4, 16)) + data), "Only PCM and float WAV can be read"},
      {"extensible header cut short", riff(chunk("fmt ", formatBody(0xFFFE, 2, 8000, 4, 16) + le16(22)) + data),
       "Only PCM and float WAV can be read"},
      {"extensible of another kind", riff(chunk("fmt ", extensibleBody(2, 2, 8000, 4, 16)) + data),
       "Only PCM and float WAV can be read"},
      {"no channels", riff(chunk("fmt ", formatBody(1, 0, 8000, 4, 16)) + data), "WAV block size is invalid"},
      {"no block size", riff(chunk("fmt ", formatBody(1, 2, 8000, 0, 16)) + data), "WAV block size is invalid"},
      {"block not a multiple of the channels", riff(chunk("fmt ", formatBody(1, 2, 8000, 5, 16)) + data),
       "WAV block size is invalid"},
      {"40-bit PCM", riff(chunk("fmt ", formatBody(1, 1, 8000, 5, 40)) + data), "Unsupported sample width (40 bits)"},
      {"16-bit float", riff(chunk("fmt ", formatBody(3, 1, 8000, 2, 16)) + data), "Unsupported sample width (16 bits)"},
  };
  // Every case reuses bad.wav, overwriting the previous case's bytes.
  for (const Case& c : cases) EXPECT_EQ(openError(folder.write("bad.wav", c.bytes)), c.error) << c.name;
  // A path that does not exist is reported differently from a path that exists but is not a
  // regular file.
  EXPECT_EQ(openError(folder.file("missing.wav")), "Cannot open the file");
}

// Only regular files are read: a FIFO would hold the caller until a writer came, a device
// could read for ever. Opening one returns at once with the reason.
TEST_F(WavReaderTest, WhatIsNotARegularFileIsRefusedAtOnce) {
  const std::string fifo = folder.file("pipe.wav");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A FIFO, a directory and a character device.
  const std::string paths[] = {fifo, folder.path(), "/dev/zero"};
  for (const std::string& path : paths) {
    std::string err;
    // The open runs on its own thread, so a blocked open shows up as a 60-second timeout instead
    // of hanging the test.
    auto opening = std::async(std::launch::async, [&] { return WavReader::open(path, err); });
    const bool returned = opening.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    // If the open is stuck on the FIFO, giving it a writer lets the thread finish. Without that,
    // the std::async future would block in its destructor and the assertion below would never
    // report.
    if (!returned) close(open(fifo.c_str(), O_WRONLY | O_NONBLOCK));  // a writer lets it go
    ASSERT_TRUE(returned) << path;
    EXPECT_EQ(opening.get(), nullptr) << path;
    EXPECT_EQ(err, "Not a regular file") << path;
  }
}

// Cut at every length, a file either opens with the frames it still holds or is refused.
TEST_F(WavReaderTest, FilesCutAtAnyLengthNeverReadPastTheirEnd) {
  // An extensible header for 24-bit PCM stereo, so the block align is 6 bytes; the 60 data bytes
  // make 10 frames.
  const std::string whole = riff(chunk("fmt ", extensibleBody(1, 2, 8000, 6, 24)) + chunk("LIST", "xyz") +
                                 chunk("data", std::string(60, '\x11')));
  // Every prefix is tried, from the empty file up to the whole one.
  for (size_t length = 0; length <= whole.size(); ++length) {
    std::string err;
    auto reader = WavReader::open(folder.write("cut.wav", whole.substr(0, length)), err);
    if (!reader) {
      EXPECT_FALSE(err.empty());
      continue;
    }
    // dataStart is the offset of the first data byte. A cut 13 bytes past it opens with 13 / 6 = 2
    // frames.
    const size_t dataStart = whole.size() - 60;
    EXPECT_EQ(reader->frames(), (length - dataStart) / 6) << length;
    std::vector<float> all(20);
    // Twenty frames are asked for, more than the 10 in the whole file, and the read must succeed
    // on every cut that opens.
    EXPECT_TRUE(reader->readChannel(1, 0, 20, all.data()));
  }
}

}  // namespace
}  // namespace lm::test
