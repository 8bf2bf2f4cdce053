// The FX link's region: its geometry, and an open that refuses every region it cannot use
// safely, whatever another process wrote into its header.
#include "core/fx_region.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>

namespace lm {
namespace {

std::string uniqueName() {
  static std::atomic<int> serial{0};
  return "/lmfx-test-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
}

TEST(FxRegion, SlotAndRegionSizesFollowTheLayout) {
  FxLayout stereo = fxLayout(2, 64, 64);
  EXPECT_EQ(stereo.slotSize, 608u);
  EXPECT_EQ(stereo.regionSize(), 39168u);
  EXPECT_EQ(fxLayout(1, 1, 1).slotSize, 16u + 48u);  // 16 + 4 × 10 = 56, rounded up to 64
  EXPECT_EQ(fxLayout(UINT32_MAX, UINT32_MAX, UINT32_MAX).regionSize(), 0u);  // would not fit in memory
  // 16 + 4 × 2^31 × 2^31 bytes would wrap around 64 bits to 16.
  EXPECT_EQ(fxLayout(0x80000000, 0x80000000 - kLaneMixParams, 1).slotSize, 0u);
  EXPECT_EQ(fxLayout(UINT32_MAX, UINT32_MAX - kLaneMixParams + 1, 1).slotSize, 0u);
}

TEST(FxRegion, CreatorAndOpenerShareSlotsCountersAndTheSemaphore) {
  const std::string name = uniqueName();
  std::string error;
  auto created = FxRegion::create(name, 2, 64, 4, error);
  ASSERT_TRUE(created) << error;
  auto opened = FxRegion::open(name, error);
  ASSERT_TRUE(opened) << error;
  EXPECT_EQ(opened->layout.slots, 4u);
  EXPECT_EQ(opened->header->magic, kFxMagic);

  FxSlot written = created->slot(5);  // block 5 lives in slot 1
  *written.position = 320;
  written.samples[0] = 0.5f;
  written.mixParams[17] = 0.25f;  // the last of 2 × 9
  created->header->written.store(6, std::memory_order_release);
  created->post();
  opened->wait();
  FxSlot read = opened->slot(1);
  EXPECT_EQ(*read.position, 320);
  EXPECT_EQ(read.samples[0], 0.5f);
  EXPECT_EQ(read.mixParams[17], 0.25f);
  EXPECT_EQ(opened->header->written.load(), 6u);
}

TEST(FxRegion, CreateReplacesALeftoverRegionOfTheSameName) {
  const std::string name = uniqueName();
  int fd = shm_open(name.c_str(), O_CREAT | O_RDWR, 0600);
  ASSERT_GE(fd, 0);
  close(fd);
  sem_t* stale = sem_open((name + "s").c_str(), O_CREAT, 0600, 3);
  ASSERT_NE(stale, SEM_FAILED);
  sem_close(stale);
  std::string error;
  auto region = FxRegion::create(name, 2, 64, 64, error);
  ASSERT_TRUE(region) << error;
  EXPECT_EQ(region->header->written.load(), 0u);
  region.reset();  // the creator removes both names
  EXPECT_LT(shm_open(name.c_str(), O_RDWR, 0), 0);
}

// A region whose header was written by someone else: every field is checked against the size
// really mapped before any slot is touched. None of these regions has a semaphore, so the one
// whose header is sound fails only there.
TEST(FxRegion, OpenRefusesRegionsItCannotUseSafely) {
  struct Case {
    const char* what;
    size_t size;
    uint32_t magic, version, channels, frames, slots;
    const char* error;
  };
  const size_t stereo = fxLayout(2, 64, 64).regionSize();
  const Case cases[] = {
      {"smaller than a header", 255, kFxMagic, kFxVersion, 2, 64, 64, "shared region too small"},
      {"another magic", stereo, 0x12345678, kFxVersion, 2, 64, 64, "shared region has the wrong layout"},
      {"another version", stereo, kFxMagic, 2, 2, 64, 64, "shared region has the wrong layout"},
      {"one byte short of its slots", stereo - 1, kFxMagic, kFxVersion, 2, 64, 64,
       "shared region has the wrong layout"},
      {"a hostile slot count", stereo, kFxMagic, kFxVersion, 2, 64, 1u << 30, "shared region has the wrong layout"},
      {"a hostile frame count", stereo, kFxMagic, kFxVersion, 2, UINT32_MAX, 64, "shared region has the wrong layout"},
      {"a hostile channel count", stereo, kFxMagic, kFxVersion, UINT32_MAX, 64, 64,
       "shared region has the wrong layout"},
      {"counts whose slot size wraps around 64 bits", stereo, kFxMagic, kFxVersion, 0x80000000,
       0x80000000 - kLaneMixParams, 64, "shared region has the wrong layout"},
      // Slots of 2^33 bytes, 2^31 of them: the ring's 2^64 bytes would wrap to nothing.
      {"counts whose ring size wraps around 64 bits", stereo, kFxMagic, kFxVersion, 2, (1u << 30) - 11, 1u << 31,
       "shared region has the wrong layout"},
      {"no slots", stereo, kFxMagic, kFxVersion, 2, 64, 0, "shared region has the wrong layout"},
      {"no channels", stereo, kFxMagic, kFxVersion, 0, 64, 64, "shared region has the wrong layout"},
      {"a sound region without its semaphore", stereo, kFxMagic, kFxVersion, 2, 64, 64,
       "sem_open: No such file or directory"},
  };
  for (const Case& c : cases) {
    const std::string name = uniqueName();
    int fd = shm_open(name.c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, off_t(c.size)), 0);
    if (c.size >= kFxHeaderSize) {
      uint32_t fields[5] = {c.magic, c.version, c.channels, c.frames, c.slots};
      ASSERT_EQ(pwrite(fd, fields, sizeof fields, 0), ssize_t(sizeof fields));
    }
    close(fd);
    std::string error;
    EXPECT_EQ(FxRegion::open(name, error), nullptr) << c.what;
    EXPECT_EQ(error, c.error) << c.what;
    shm_unlink(name.c_str());
  }
  std::string error;
  EXPECT_EQ(FxRegion::open(uniqueName(), error), nullptr);
  EXPECT_EQ(error, "shm_open: No such file or directory");
}

// The other side truncates the region under this one's mapping, to nothing or to its header
// alone: touching it anywhere afterwards must not kill the process. Both sides are guarded.
TEST(FxRegion, ARegionCutShortReadsAsZerosAndSaysSo) {
  struct Case {
    const char* what;
    off_t size;
    bool opener;
  };
  const Case cases[] = {
      {"the creator's region cut to nothing", 0, false},
      {"the creator's region cut to its header", off_t(kFxHeaderSize), false},
      {"the opener's region cut to nothing", 0, true},
      {"the opener's region cut to its header", off_t(kFxHeaderSize), true},
  };
  for (const Case& c : cases) {
    const std::string name = uniqueName();
    std::string error;
    auto created = FxRegion::create(name, 2, 64, 64, error);
    ASSERT_TRUE(created) << error;
    auto opened = FxRegion::open(name, error);
    ASSERT_TRUE(opened) << error;
    FxRegion& region = c.opener ? *opened : *created;
    created->header->written.store(7);
    EXPECT_FALSE(region.broken()) << c.what;

    const int fd = shm_open(name.c_str(), O_RDWR, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, c.size), 0);
    close(fd);
    region.slot(63).samples[0] = 0.5f;  // the last slot, pages past any cut
    EXPECT_TRUE(region.broken()) << c.what;
    EXPECT_EQ(region.header->written.load(), 0u) << c.what;
    EXPECT_EQ(region.slot(63).samples[0], 0.5f) << c.what;  // writes stay, now private
  }
}

// Only the regions' own pages are repaired: any other bus error still ends the process (by
// the handler that was there before, a sanitizer's say).
TEST(FxRegionDeathTest, OtherBusErrorsStillEndTheProcess) {
  std::string error;
  auto region = FxRegion::create(uniqueName(), 1, 16, 2, error);
  ASSERT_TRUE(region) << error;
  EXPECT_DEATH(
      {
        const int fd = fileno(tmpfile());
        if (ftruncate(fd, 4096) != 0) _exit(0);
        auto* mapped = static_cast<volatile char*>(mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0));
        if (ftruncate(fd, 0) != 0) _exit(0);
        _exit(mapped[0]);
      },
      "");
}

TEST(FxRegion, WaitReturnsOncePosted) {
  const std::string name = uniqueName();
  std::string error;
  auto region = FxRegion::create(name, 1, 16, 2, error);
  ASSERT_TRUE(region) << error;
  std::thread poster([&] { region->post(); });
  region->wait();
  poster.join();
}

}  // namespace
}  // namespace lm
