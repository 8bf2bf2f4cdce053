// Saving and restoring a Vst3Instance's settings as one Base64 "LMV3" blob:
//   "LMV3", u32 component size, component state, u32 controller size, controller state
// (sizes little-endian; the controller part is empty when the plugin has none).
#include <cstring>

#include "core/base64.h"
#include "core/byte_order.h"
#include "plugins/vst3/vst3_instance.h"
#include "public.sdk/source/common/memorystream.h"
#include "ui/main_thread.h"

namespace lm {

using namespace Steinberg;

namespace {

constexpr char kMagic[4] = {'L', 'M', 'V', '3'};
constexpr size_t kHeaderBytes = 12;  // magic and both sizes

void appendPart(std::vector<uint8_t>& blob, const MemoryStream& part) {
  const auto size = uint32_t(part.getSize());
  uint8_t sizeBytes[4];
  storeLE32(sizeBytes, size);
  blob.insert(blob.end(), sizeBytes, sizeBytes + 4);
  const auto* data = reinterpret_cast<const uint8_t*>(part.getData());
  if (size > 0) blob.insert(blob.end(), data, data + size);
}

}  // namespace

std::string Vst3Instance::getState() {
  IPtr<MemoryStream> componentState = owned(new MemoryStream);
  IPtr<MemoryStream> controllerState = owned(new MemoryStream);
  runOnUi([&] {
    component_->getState(componentState);
    if (controller_) controller_->getState(controllerState);
  });
  std::vector<uint8_t> blob(std::begin(kMagic), std::end(kMagic));
  appendPart(blob, *componentState);
  appendPart(blob, *controllerState);
  return base64Encode(blob.data(), blob.size());
}

bool Vst3Instance::setState(const std::string& state, std::string& error) {
  std::vector<uint8_t> blob;
  if (!base64Decode(state, blob) || blob.size() < kHeaderBytes || std::memcmp(blob.data(), kMagic, 4) != 0) {
    error = "Settings are not a VST3 state";
    return false;
  }
  size_t componentSize = loadLE32(blob.data() + 4);
  if (blob.size() < componentSize + kHeaderBytes) {
    error = "Settings are truncated";
    return false;
  }
  size_t controllerSize = loadLE32(blob.data() + 8 + componentSize);
  if (blob.size() < componentSize + controllerSize + kHeaderBytes) {
    error = "Settings are truncated";
    return false;
  }
  runOnUi([&] {
    IPtr<MemoryStream> componentState = owned(new MemoryStream(blob.data() + 8, TSize(componentSize)));
    component_->setState(componentState);
    if (controller_) {
      componentState->seek(0, IBStream::kIBSeekSet, nullptr);
      controller_->setComponentState(componentState);
      if (controllerSize != 0) {
        uint8_t* controllerBytes = blob.data() + kHeaderBytes + componentSize;
        controller_->setState(owned(new MemoryStream(controllerBytes, TSize(controllerSize))));
      }
    }
    latency_.exchange(int32_t(processor_->getLatencySamples()));
  });
  return true;
}

}  // namespace lm
