// The FX region's header check, which stands between a header another process wrote and every
// slot access. The input is the header's first 20 bytes (magic, version, channels, frames,
// slots) and the mapped size; the check must accept exactly the regions a reference written
// here with 128-bit arithmetic finds sound, keep the header's counts, and on a region it
// accepts every slot's last mix parameter must lie inside the mapping (touched for real when
// the mapping is small enough to allocate, so AddressSanitizer sees any overrun).
#include <cstring>
#include <vector>

#include "core/fx_region.h"
#include "fuzz/fuzz_check.h"

namespace lm {
namespace {

using u128 = unsigned __int128;

// Reference: a slot is the position (16 bytes) and channels × (frames + 9) floats, rounded up
// to 16 bytes; the region is the 256-byte header and the slots.
bool referenceAccepts(uint32_t magic, uint32_t version, uint32_t channels, uint32_t frames, uint32_t slots,
                      uint64_t mappedSize) {
  if (magic != 0x6C6D6678 || version != 3 || channels == 0 || frames == 0 || slots == 0) return false;
  const u128 slotBytes = (16 + 4 * (u128(channels) * (u128(frames) + 9)) + 15) / 16 * 16;
  return 256 + u128(slots) * slotBytes <= mappedSize;
}

// A region over plain memory, for FxRegion::slot.
class MemoryRegion final : public FxRegion {
 public:
  void post() override {}
  void wait() override {}
  bool broken() const override { return false; }
  void postReply() override {}
  bool waitReply(int) override { return true; }
};

// Every slot's last mix parameter, as the consumer reaches it, ends inside the memory.
void checkSlotsInside(FxHeader* header, size_t mappedSize, const FxLayout& layout) {
  MemoryRegion region;
  region.header = header;
  region.layout = layout;
  const auto* end = reinterpret_cast<const uint8_t*>(header) + mappedSize;
  for (uint64_t block : {uint64_t{0}, uint64_t{layout.slots} - 1}) {
    const FxSlot slot = region.slot(block);
    float* lastMixParam = slot.mixParams + size_t{layout.channels} * kLaneMixParams - 1;
    LM_FUZZ_CHECK(reinterpret_cast<const uint8_t*>(lastMixParam + 1) <= end);
    *lastMixParam = 1;
    *slot.position = 1;
  }
}

}  // namespace
}  // namespace lm

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lm;
  uint32_t fields[5] = {};
  uint64_t mappedSize = 0;
  if (size < sizeof fields + sizeof mappedSize) return 0;
  std::memcpy(fields, data, sizeof fields);
  std::memcpy(&mappedSize, data + sizeof fields, sizeof mappedSize);
  const auto [magic, version, channels, frames, slots] = fields;

  alignas(FxHeader) uint8_t headerBytes[kFxHeaderSize] = {};
  std::memcpy(headerBytes, fields, sizeof fields);
  FxLayout layout;
  const bool accepted = fxCheckedLayout(*reinterpret_cast<const FxHeader*>(headerBytes), mappedSize, layout);
  LM_FUZZ_CHECK(accepted == referenceAccepts(magic, version, channels, frames, slots, mappedSize));
  if (!accepted) return 0;
  LM_FUZZ_CHECK(layout.channels == channels && layout.frames == frames && layout.slots == slots);

  constexpr uint64_t kMostAllocated = 16 << 20;
  if (mappedSize > kMostAllocated) return 0;
  std::vector<uint8_t> memory(mappedSize);
  std::memcpy(memory.data(), headerBytes, sizeof headerBytes);
  checkSlotsInside(reinterpret_cast<FxHeader*>(memory.data()), mappedSize, layout);
  return 0;
}
