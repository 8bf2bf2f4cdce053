// Saving and restoring a Vst3Instance's settings as one settings blob (vst3_settings_blob.h).
#include "plugins/vst3/vst3_instance.h"
#include "plugins/vst3/vst3_settings_blob.h"
#include "public.sdk/source/common/memorystream.h"
#include "ui/main_thread.h"

namespace lm {

using namespace Steinberg;

std::string Vst3Instance::getState() {
  // Without a controller its stream stays empty, so the encoded controller part has size 0.
  IPtr<MemoryStream> componentState = owned(new MemoryStream);
  IPtr<MemoryStream> controllerState = owned(new MemoryStream);
  runOnUi([&] {
    component_->getState(componentState);
    if (controller_) controller_->getState(controllerState);
  });
  return encodeVst3Settings(reinterpret_cast<const uint8_t*>(componentState->getData()),
                            size_t(componentState->getSize()),
                            reinterpret_cast<const uint8_t*>(controllerState->getData()),
                            size_t(controllerState->getSize()));
}

bool Vst3Instance::setState(const std::string& state, std::string& error) {
  Vst3SettingsBlob blob;
  // A text that fails to decode returns before the plugin is touched, so the plugin keeps its
  // state.
  if (!decodeVst3Settings(state, blob, error)) return false;
  runOnUi([&] {
    // The stream reads the blob's bytes in place.
    IPtr<MemoryStream> componentState = owned(new MemoryStream(blob.component(), TSize(blob.componentSize)));
    component_->setState(componentState);
    if (controller_) {
      // Reading the component state moved the stream position, so it is rewound for the controller
      // to read it from the start.
      componentState->seek(0, IBStream::kIBSeekSet, nullptr);
      controller_->setComponentState(componentState);
      // An empty controller part is not passed on, so the controller keeps the state it just
      // derived.
      if (blob.controllerSize != 0) {
        controller_->setState(owned(new MemoryStream(blob.controller(), TSize(blob.controllerSize))));
      }
    }
    // Latency is read again because the restored state may change it.
    latency_.exchange(int32_t(processor_->getLatencySamples()));
  });
  return true;
}

}  // namespace lm
