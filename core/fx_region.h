#pragma once
// A region: a ring of audio blocks in shared memory between a producer, which creates it and
// submits blocks, and a plugin-host server, which opens it and processes each block in place.
// The FX link's region comes from the audio output server and plays live; a render region
// comes from a client rendering offline, which sleeps until its blocks are back and so has a
// second semaphore, posted once per finished block. Both sides see the same 256-byte header
// (little-endian, as in memory) and the same slots; the counters publish slots (release on
// store, acquire on load).
//
// A region comes from another process, so `open` checks every header field against the size
// actually mapped before any slot is touched, and readers take the geometry from `layout`
// (fixed at open) rather than from the header, which the other side could change.
//
// The other process can also shrink the region under the mapping at any time. Each side's
// mapping is guarded (core/mapping_guard.h): such a cut turns the mapping into zeros instead
// of killing the process, and `broken` tells the users to give the region up.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/lane_mix_params.h"

namespace lm {

inline constexpr uint32_t kFxMagic = 0x6C6D6678;  // 'l' 'm' 'f' 'x', 'l' most significant
inline constexpr uint32_t kFxVersion = 3;
inline constexpr size_t kFxHeaderSize = 256;

struct FxHeader {
  uint32_t magic;
  uint32_t version;
  uint32_t channels;
  uint32_t frames;
  uint32_t slots;
  uint8_t reserved0[44];
  std::atomic<uint64_t> written;  // producer: blocks submitted since the last reset
  // A render region's producer: the count of rendered blocks it sleeps until; the consumer
  // posts the reply semaphore only once `consumed` reaches it, so a producer that waits for
  // several blocks wakes once.
  std::atomic<uint64_t> replyAt;
  uint8_t reserved1[48];
  std::atomic<uint64_t> consumed;  // consumer: blocks handled since the last reset
  uint8_t reserved2[56];
  std::atomic<uint32_t> latency;  // consumer: the engine's total latency after the last block
  std::atomic<uint32_t> stop;     // non-zero asks the consumer loop to end
  std::atomic<uint32_t> running;  // consumer: 1 while its loop runs
  uint8_t reserved3[52];
};
static_assert(sizeof(FxHeader) == kFxHeaderSize);
static_assert(std::atomic<uint64_t>::is_always_lock_free && std::atomic<uint32_t>::is_always_lock_free,
              "the counters are shared between processes");

// A region's geometry, checked once.
struct FxLayout {
  uint32_t channels = 0;
  uint32_t frames = 0;
  uint32_t slots = 0;
  size_t slotSize = 0;  // 16 + 4 × channels × (frames + 9), rounded up to 16

  // 256 + slots × slotSize, or 0 when that does not fit in memory.
  size_t regionSize() const;
};

// [any thread] The layout of these counts; slotSize 0 when a slot would not fit in memory.
FxLayout fxLayout(uint32_t channels, uint32_t frames, uint32_t slots);

// [any thread] The layout of a region of mappedSize bytes whose header another process wrote,
// its fields read once; false when the magic or version differ, a count is 0 or the slots do
// not fit in the mapping.
bool fxCheckedLayout(const FxHeader& header, size_t mappedSize, FxLayout& layout);

// One slot of the ring, as pointers into the mapped region.
struct FxSlot {
  double* position;  // timeline position of the block's first frame
  // A render region's block may be shorter than the region's (the end of a file): its frames,
  // 0 for all of them. The FX link's blocks are always whole (the field stays 0).
  uint32_t* frames;
  float* samples;    // channels × frames interleaved
  float* mixParams;  // one LaneMixParams per channel
};

// What a region is for: the FX link's (one semaphore, "<name>s", which the consumer waits on)
// or a render region (also "<name>r", which the consumer posts as each block is done).
enum class RegionKind { kLink, kRender };

class FxRegion {
 public:
  // [control thread] Unmaps the region and closes the semaphore; the creator also removes both
  // names from the system.
  virtual ~FxRegion() = default;
  // [any thread] Signals the semaphore once.
  virtual void post() = 0;
  // [any thread] Waits for the semaphore; a signal's interruption retries, any other failure
  // returns at once.
  virtual void wait() = 0;
  // [any thread] True once the other process cut the region short under this mapping; every
  // byte of it then reads as zero and nothing written reaches the other side.
  virtual bool broken() const = 0;
  // [any thread] A render region's reply semaphore: posted by the consumer as a block is done,
  // waited for by the producer up to `timeoutMs` (false when the time ran out first). Nothing
  // and false on the FX link's region.
  virtual void postReply() = 0;
  virtual bool waitReply(int timeoutMs) = 0;

  // [any thread] Slot `block % slots`.
  FxSlot slot(uint64_t block) const;

  // [control thread] Producer side: replaces any leftover region and semaphores of these names
  // ("/lmfx-<pid>-<serial>" and the same with "s", and "r" for a render region), all 0600.
  // Null with error set on failure.
  static std::unique_ptr<FxRegion> create(const std::string& name, uint32_t channels, uint32_t frames,
                                          uint32_t slots, std::string& error, RegionKind kind = RegionKind::kLink);
  // [control thread] Consumer side. Null with error set: "shared region too small", "shared
  // region has the wrong layout", "too many shared regions" or the failing call's text.
  static std::unique_ptr<FxRegion> open(const std::string& name, std::string& error,
                                        RegionKind kind = RegionKind::kLink);

  FxHeader* header = nullptr;
  FxLayout layout;
};

}  // namespace lm
