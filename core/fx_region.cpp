/*
 * Derives and checks a region's geometry. fxLayout computes the slot size with every step
 * overflow-checked, and fxCheckedLayout checks a foreign header against the mapped size. slot
 * turns a block number into pointers within the ring.
 */
#include "core/fx_region.h"

#include <cstddef>

namespace lm {

// Pins the shared counters to the byte offsets the other process expects.
static_assert(offsetof(FxHeader, written) == 64 && offsetof(FxHeader, replyAt) == 72 &&
              offsetof(FxHeader, consumed) == 128 &&
              offsetof(FxHeader, latency) == 192 && offsetof(FxHeader, stop) == 196 &&
              offsetof(FxHeader, running) == 200);

size_t FxLayout::regionSize() const {
  size_t ring = 0;
  size_t total = 0;
  // A slotSize of 0 from fxLayout makes the region size 0 as well.
  if (slotSize == 0 || __builtin_mul_overflow(size_t{slots}, slotSize, &ring) ||
      __builtin_add_overflow(ring, kFxHeaderSize, &total)) {
    return 0;
  }
  return total;
}

FxLayout fxLayout(uint32_t channels, uint32_t frames, uint32_t slots) {
  FxLayout layout{channels, frames, slots, 0};
  // Counts from a hostile header can make 4 × channels × (frames + 9) pass 2^64, and a wrapped
  // size would admit a slot far larger than the region.
  uint64_t floats = 0;
  uint64_t bytes = 0;
  if (__builtin_mul_overflow(uint64_t{channels}, uint64_t{frames} + kLaneMixParams, &floats) ||
      __builtin_mul_overflow(floats, uint64_t{4}, &bytes) || __builtin_add_overflow(bytes, uint64_t{16 + 15}, &bytes) ||
      bytes > SIZE_MAX) {
    return layout;
  }
  // Adding 15 and clearing the low four bits rounds up to a multiple of 16: 16 + 1032 = 1048
  // becomes 1063, masked to 1056.
  layout.slotSize = size_t(bytes & ~uint64_t{15});
  return layout;
}

bool fxCheckedLayout(const FxHeader& header, size_t mappedSize, FxLayout& layout) {
  layout = fxLayout(header.channels, header.frames, header.slots);
  const size_t needed = layout.regionSize();
  return header.magic == kFxMagic && header.version == kFxVersion && layout.channels != 0 && layout.frames != 0 &&
         layout.slots != 0 && needed != 0 && needed <= mappedSize;
}

FxSlot FxRegion::slot(uint64_t block) const {
  // The block count modulo slots wraps onto the ring; position and frames sit in the slot's first
  // 16 bytes, the samples follow, then the mix parameters.
  auto* base = reinterpret_cast<uint8_t*>(header) + kFxHeaderSize + (block % layout.slots) * layout.slotSize;
  auto* samples = reinterpret_cast<float*>(base + 16);
  return FxSlot{reinterpret_cast<double*>(base), reinterpret_cast<uint32_t*>(base + 8), samples,
                samples + size_t{layout.channels} * layout.frames};
}

}  // namespace lm
