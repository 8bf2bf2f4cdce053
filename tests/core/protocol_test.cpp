/*
 * Tests the framed pipe protocol and the audio block helpers. A frame is a 9-byte header
 * (little-endian 32-bit payload length, one kind byte, little-endian 32-bit id) followed by the
 * payload. FrameReader pulls frames from a descriptor through its own buffer: it waits for whole
 * frames, refuses oversize lengths, reuses the payload vector's storage and can hand back bytes it
 * read ahead. writeFrame produces the same layout, and the audio block is a 16-byte header
 * followed by 4 bytes per sample.
 */
#include "core/protocol.h"

#include "core/byte_order.h"
#include "core/frame_reader.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <thread>

namespace lm {
namespace {

using Bytes = std::vector<uint8_t>;

// A pipe whose ends close with the fixture.
class Pipe : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(pipe(fds), 0); }
  // closeWriter may already have closed the write end, so TearDown goes through it rather than
  // closing fds[1] directly.
  void TearDown() override {
    closeWriter();
    close(fds[0]);
  }

  int reader() const { return fds[0]; }
  int writer() const { return fds[1]; }
  void closeWriter() {
    // Setting -1 makes a second call do nothing instead of closing a descriptor number that may
    // have been reused.
    if (fds[1] >= 0) close(fds[1]);
    fds[1] = -1;
  }

  // One write must take every byte; a payload larger than the pipe buffer would block here unless
  // someone reads concurrently.
  void send(const Bytes& bytes) { ASSERT_EQ(write(writer(), bytes.data(), bytes.size()), ssize_t(bytes.size())); }

  Bytes receive(size_t size) {
    Bytes bytes(size);
    size_t done = 0;
    // read may return fewer bytes than asked; the loop stops at end of input or error and returns
    // only what arrived.
    while (done < size) {
      ssize_t n = read(reader(), bytes.data() + done, size - done);
      if (n <= 0) break;
      done += size_t(n);
    }
    bytes.resize(done);
    return bytes;
  }

  // Sends header and payload from a thread: large payloads do not fit into the pipe buffer.
  std::thread sendInBackground(uint32_t length, const Bytes& payload) {
    // `payload` is captured by reference, so the caller must keep it alive until the thread is
    // joined.
    return std::thread([this, length, &payload] {
      send(header(length, kFrameJson, 7));
      send(payload);
    });
  }

  // Builds a header by hand: length at bytes 0–3, kind at 4 and id at 5–8, both numbers
  // little-endian.
  static Bytes header(uint32_t length, uint8_t kind, uint32_t id) {
    Bytes bytes(kFrameHeaderSize);
    storeLE32(bytes.data(), length);
    bytes[4] = kind;
    storeLE32(bytes.data() + 5, id);
    return bytes;
  }

  int fds[2] = {-1, -1};
};

using ReadFrame = Pipe;
using WriteFrame = Pipe;

TEST_F(ReadFrame, DecodesLittleEndianHeader) {
  // A hand-encoded frame: length 5, kind 1 and id 0x2A, which is 42.
  send({0x05, 0x00, 0x00, 0x00, 0x01, 0x2A, 0x00, 0x00, 0x00, 'h', 'e', 'l', 'l', 'o'});
  send(header(0, kFrameEvent, 0x01020304));
  FrameReader in(reader());
  Frame frame;
  ASSERT_TRUE(in.next(frame));
  EXPECT_EQ(frame.kind, 1);
  EXPECT_EQ(frame.id, 42u);
  EXPECT_EQ(frame.payload, (Bytes{'h', 'e', 'l', 'l', 'o'}));

  ASSERT_TRUE(in.next(frame));
  EXPECT_EQ(frame.kind, kFrameEvent);
  EXPECT_EQ(frame.id, 0x01020304u);
  EXPECT_TRUE(frame.payload.empty());
}

TEST_F(ReadFrame, FailsWhenInputEndsInsideAFrame) {
  // No bytes, a header cut after 5 of its 9 bytes, and a payload cut after 2 of its 5 bytes.
  const Bytes truncated[] = {
      {},
      {0x05, 0x00, 0x00, 0x00, 0x01},
      {0x05, 0x00, 0x00, 0x00, 0x01, 0x2A, 0x00, 0x00, 0x00, 'h', 'e'},
  };
  for (const Bytes& bytes : truncated) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ASSERT_EQ(write(ends[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
    close(ends[1]);
    FrameReader in(ends[0]);
    Frame frame;
    EXPECT_FALSE(in.next(frame)) << bytes.size() << " bytes";
    close(ends[0]);
  }
}

TEST_F(ReadFrame, AcceptsTheLargestPayload) {
  Bytes payload(kMaxFramePayload);
  // A marker every 4096 bytes plus a distinct last byte, so a lost or reordered chunk changes the
  // comparison.
  for (size_t i = 0; i < payload.size(); i += 4096) payload[i] = uint8_t(i >> 12);
  payload.back() = 0xEE;
  std::thread sender = sendInBackground(kMaxFramePayload, payload);
  FrameReader in(reader());
  Frame frame;
  bool ok = in.next(frame);
  sender.join();
  ASSERT_TRUE(ok);
  EXPECT_EQ(frame.id, 7u);
  EXPECT_TRUE(frame.payload == payload);
}

TEST_F(ReadFrame, RefusesOversizeWithoutTouchingThePayload) {
  // The length is one over the limit, so the reader refuses after the header alone. The earlier
  // contents {4} of `frame.payload` must survive.
  send(header(kMaxFramePayload + 1, kFrameJson, 9));
  send({1, 2, 3});
  FrameReader in(reader());
  Frame frame;
  frame.payload = {4};
  EXPECT_FALSE(in.next(frame));
  EXPECT_EQ(frame.payload, Bytes{4});
}

TEST_F(ReadFrame, ReusesPayloadCapacity) {
  const Bytes payload(1000, 0x55);
  for (int i = 0; i < 2; ++i) {
    send(header(uint32_t(payload.size()), kFrameAudio, 1));
    send(payload);
  }
  send(header(10, kFrameAudio, 1));
  send(Bytes(10, 0x66));

  FrameReader in(reader());
  Frame frame;
  ASSERT_TRUE(in.next(frame));
  const uint8_t* buffer = frame.payload.data();
  size_t capacity = frame.payload.capacity();
  ASSERT_TRUE(in.next(frame));
  EXPECT_EQ(frame.payload.data(), buffer);
  EXPECT_EQ(frame.payload, payload);
  // The third frame is smaller, yet data and capacity stay the same: the vector is resized, never
  // shrunk or reallocated.
  ASSERT_TRUE(in.next(frame));
  EXPECT_EQ(frame.payload.data(), buffer);
  EXPECT_EQ(frame.payload.capacity(), capacity);
  EXPECT_EQ(frame.payload, Bytes(10, 0x66));
}

// Frames of many sizes sent in one go come back whole whatever the buffer size: headers and
// payloads split at buffer ends, payloads larger than the buffer read around it.
TEST_F(ReadFrame, ReadsEveryFrameWhateverTheBufferSize) {
  Bytes stream;
  std::vector<Bytes> payloads;
  // Sizes sit around the 9-byte header, so frames straddle buffer ends in every way; id size+1
  // tells the frames apart.
  for (uint32_t size : {0u, 1u, 8u, 9u, 10u, 100u, 3u, 700u, 0u, 65u}) {
    Bytes payload(size);
    for (uint32_t i = 0; i < size; ++i) payload[i] = uint8_t(size + i);
    Bytes head = header(size, kFrameAudio, size + 1);
    stream.insert(stream.end(), head.begin(), head.end());
    stream.insert(stream.end(), payload.begin(), payload.end());
    payloads.push_back(payload);
  }
  // A 1-byte buffer is smaller than a header, 9 matches it exactly, and 13 splits frames at
  // changing points.
  for (size_t bufferSize : {size_t{1}, size_t{9}, size_t{13}, size_t{64}, size_t{4096}}) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ASSERT_EQ(write(ends[1], stream.data(), stream.size()), ssize_t(stream.size()));
    close(ends[1]);
    FrameReader in(ends[0], bufferSize);
    Frame frame;
    for (const Bytes& payload : payloads) {
      ASSERT_TRUE(in.next(frame)) << "buffer " << bufferSize;
      EXPECT_EQ(frame.id, payload.size() + 1) << "buffer " << bufferSize;
      EXPECT_EQ(frame.payload, payload) << "buffer " << bufferSize;
    }
    // After the last frame the write end is closed, so next reports false.
    EXPECT_FALSE(in.next(frame));
    close(ends[0]);
  }
}

// A frame whose last byte comes later is waited for; bytes read ahead of the frames taken are
// handed back once (the client's raw output modes read on from there).
TEST_F(ReadFrame, WaitsForTheRestOfAFrameAndHandsBackWhatItReadAhead) {
  // Frame 2's header claims 3 payload bytes but only "[]" is sent at first, so the second next
  // must block until 'x' arrives.
  Bytes both = header(2, kFrameJson, 1);
  for (const Bytes& part : {Bytes{'{', '}'}, header(3, kFrameJson, 2), Bytes{'[', ']'}}) both.insert(both.end(), part.begin(), part.end());
  send(both);
  FrameReader in(reader());
  Frame frame;
  ASSERT_TRUE(in.next(frame));
  send({'x'});
  ASSERT_TRUE(in.next(frame));
  EXPECT_EQ(frame.payload, (Bytes{'[', ']', 'x'}));

  send(header(1, kFrameJson, 3));
  send({'a'});
  send(header(0, kFrameEvent, 4));
  ASSERT_TRUE(in.next(frame));
  // The event header arrived with frame 3 and stays buffered; takeBuffered returns it once and is
  // empty afterwards.
  EXPECT_EQ(in.takeBuffered(), header(0, kFrameEvent, 4));
  EXPECT_TRUE(in.takeBuffered().empty());
}

TEST_F(WriteFrame, WritesHeaderThenPayload) {
  // The id appears as D4 C3 B2 A1 on the wire. The C-string overload sends "abc" without its
  // terminating NUL.
  writeFrame(writer(), kFrameAudio, 0xA1B2C3D4, "abc");
  writeFrame(writer(), kFrameEvent, 0, nullptr, 0);
  EXPECT_EQ(receive(12), (Bytes{3, 0, 0, 0, 2, 0xD4, 0xC3, 0xB2, 0xA1, 'a', 'b', 'c'}));
  EXPECT_EQ(receive(9), (Bytes{0, 0, 0, 0, 3, 0, 0, 0, 0}));
}

TEST_F(WriteFrame, RoundTripsALargeFrameThroughReadFrame) {
  Bytes payload(1 << 20);
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = uint8_t(i * 31);
  // A 1 MiB write blocks until the reader drains the pipe, so it runs on its own thread.
  std::thread sender([&] { writeFrame(writer(), kFrameAudio, 5, payload.data(), payload.size()); });
  FrameReader in(reader());
  Frame frame;
  bool ok = in.next(frame);
  sender.join();
  ASSERT_TRUE(ok);
  EXPECT_EQ(frame.kind, kFrameAudio);
  EXPECT_EQ(frame.id, 5u);
  EXPECT_TRUE(frame.payload == payload);
}

TEST(WriteFrameDeathTest, EndsTheProcessWhenTheReaderIsGone) {
  // The pipe is made in the child: the parent's copy of a read end would keep it open.
  EXPECT_EXIT(
      {
        signal(SIGPIPE, SIG_IGN);
        int ends[2];
        if (pipe(ends) != 0) _Exit(2);
        close(ends[0]);
        writeFrame(ends[1], kFrameJson, 1, "{}");
        _Exit(3);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(AudioBlock, SizeIsHeaderPlusFloatSamples) {
  // A 16-byte header plus 4 bytes per sample: 2 channels × 3 frames gives 16 + 24 = 40.
  EXPECT_EQ(audioBlockSize(2, 3), 40u);
  EXPECT_EQ(audioBlockSize(0, 1000), 16u);
  EXPECT_EQ(audioBlockSize(32, 0xFFFFFFFF), 16 + 128 * uint64_t(0xFFFFFFFF));
  // 4 * channels * frames beyond 64 bits must not wrap to a small, matchable size.
  EXPECT_EQ(audioBlockSize(0x80000000, 0x80000000), UINT64_MAX);
  EXPECT_EQ(audioBlockSize(0xFFFFFFFF, 0xFFFFFFFF), UINT64_MAX);
}

TEST(AudioBlock, PayloadMustHoldExactlyTheSamples) {
  EXPECT_TRUE(audioBlockSizeMatches(40, 2, 3));
  EXPECT_TRUE(audioBlockSizeMatches(16, 0, 3));
  for (size_t size : {39, 41, 12, 0}) EXPECT_FALSE(audioBlockSizeMatches(size, 2, 3)) << size;
  // The saturated size never equals a real payload length, so an overflowing header never matches.
  EXPECT_FALSE(audioBlockSizeMatches(16, 0x80000000, 0x80000000));
}

TEST(AudioBlock, HeaderLayout) {
  // Channels 2 at bytes 0–3, frames 0x100 = 256 at 4–7, and the position at 8–15 as a
  // little-endian double whose top bytes F0 BF encode -1.0.
  const Bytes bytes = {2, 0, 0, 0, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0xBF};  // position -1.0
  AudioBlockHeader header = readAudioBlockHeader(bytes.data());
  EXPECT_EQ(header.channels, 2u);
  EXPECT_EQ(header.frames, 256u);
  EXPECT_EQ(header.position, -1.0);

  Bytes written(kAudioBlockHeaderSize);
  writeAudioBlockHeader(written.data(), header);
  // Writing the parsed header back must reproduce the same 16 bytes.
  EXPECT_EQ(written, bytes);
}

}  // namespace
}  // namespace lm
