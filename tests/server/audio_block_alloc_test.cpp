// A steady stream of equally sized audio blocks is read, processed and written back from the
// one frame buffer: after the first block, the server path allocates nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

#include "core/byte_order.h"
#include "core/frame_reader.h"
#include "server/audio_blocks.h"
#include "core/output.h"
#include "server/server_state.h"

namespace {
thread_local bool tCounting = false;
thread_local size_t tAllocations = 0;
}  // namespace

void* operator new(size_t size) {
  if (tCounting) ++tAllocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace lm {
namespace {

TEST(AudioBlockPath, SteadyBlocksAreNotCopiedOrReallocated) {
  constexpr uint32_t kChannels = 2, kFrames = 256, kBlocks = 50;
  std::string warning;
  gEngine.prepare(48000, 512, kChannels, warning, false);

  int toServer[2], fromServer[2];
  ASSERT_EQ(pipe(toServer), 0);
  ASSERT_EQ(pipe(fromServer), 0);
  gOut = fromServer[1];

  // The whole input stream up front, written raw: writeFrame would hold the process-wide
  // write mutex while the full pipe blocks it, and the server side needs that mutex too.
  const size_t payloadSize = audioBlockSize(kChannels, kFrames);
  std::vector<uint8_t> stream;
  for (uint32_t id = 1; id <= kBlocks; ++id) {
    uint8_t header[kFrameHeaderSize] = {};
    storeLE32(header, uint32_t(payloadSize));
    header[4] = kFrameAudio;
    storeLE32(header + 5, id);
    stream.insert(stream.end(), header, header + sizeof header);
    size_t blockStart = stream.size();
    stream.resize(blockStart + payloadSize);
    writeAudioBlockHeader(stream.data() + blockStart, AudioBlockHeader{kChannels, kFrames, -1.0});
  }
  std::thread application([&] {
    for (size_t done = 0; done < stream.size();) {
      ssize_t n = write(toServer[1], stream.data() + done, stream.size() - done);
      if (n <= 0) break;
      done += size_t(n);
    }
    close(toServer[1]);
  });
  std::thread drain([&] {
    FrameReader replies(fromServer[0]);
    Frame reply;
    while (replies.next(reply)) {
    }
  });

  FrameReader requests(toServer[0]);
  Frame frame;
  ASSERT_TRUE(requests.next(frame));
  handleAudioBlock(frame.id, frame.payload);  // grows the buffer once
  const uint8_t* buffer = frame.payload.data();
  tCounting = true;
  uint32_t handled = 1;
  while (requests.next(frame)) {
    handleAudioBlock(frame.id, frame.payload);
    ++handled;
  }
  tCounting = false;

  EXPECT_EQ(handled, kBlocks);
  EXPECT_EQ(tAllocations, 0u);
  EXPECT_EQ(frame.payload.data(), buffer);
  application.join();
  close(fromServer[1]);
  drain.join();
  close(toServer[0]);
  close(fromServer[0]);
}

}  // namespace
}  // namespace lm
