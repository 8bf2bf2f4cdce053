// The ARA extension of an Audio Unit instance, and instances made for it.
#include "plugins/au/au_ara.h"

#include "plugins/au/au_instance.h"
#include "ui/main_thread.h"

namespace lm {

// The unit must hand the magic number back unchanged with a zero status; otherwise factory stays
// null, which gives the error below.
const ARA::ARAFactory* AUInstance::araFactory(std::string& error) {
  const ARA::ARAFactory* factory = nullptr;
  runOnUi([&] {
    AraAudioUnitFactory record{kAraAudioUnitMagic, nullptr};
    if (unit_->readAraFactory(record) == 0 && record.inOutMagicNumber == kAraAudioUnitMagic)
      factory = record.outFactory;
  });
  if (!factory) {
    error =
        "This Audio Unit did not offer ARA to Lumetta (some, like iZotope RX, offer it only inside Logic Pro). "
        "Its VST3 version may work instead.";
  }
  return factory;
}

const ARA::ARAPlugInExtensionInstance* AUInstance::bindAra(ARA::ARADocumentControllerRef controller,
                                                           ARA::ARAPlugInInstanceRoleFlags knownRoles,
                                                           ARA::ARAPlugInInstanceRoleFlags assignedRoles) {
  const ARA::ARAPlugInExtensionInstance* extension = nullptr;
  runOnUi([&] {
    AraAudioUnitPlugInExtensionBinding record{kAraAudioUnitMagic, controller, nullptr, knownRoles, assignedRoles};
    // A nonzero status or altered magic returns null and leaves araBound_ as it was; on success
    // araBound_ records whether an extension came back.
    if (unit_->readAraBinding(record) != 0 || record.inOutMagicNumber != kAraAudioUnitMagic) return;
    extension = record.outPlugInExtension;
    araBound_ = extension != nullptr;
  });
  return extension;
}

// A timeout gets its own message; a unit without a version 2 handle is released on the UI thread
// and refused with the instantiation's own error when it gave one.
std::unique_ptr<PluginInstance> createAUPluginForAra(AUPlatform& platform, const std::string& id, std::string& error) {
  AudioComponentDescription description;
  if (!findAUComponent(platform, id, description, error)) return nullptr;
  AUInstantiation result = platform.instantiate(AUInstantiateRequest{description, 0, /*forAra=*/true});
  if (result.timedOut) {
    error = "Timed out loading the plugin";
    return nullptr;
  }
  if (result.unit && result.unit->hasVersion2Handle())
    return std::make_unique<AUInstance>(platform, std::move(result.unit));
  if (result.unit) runOnUi([&] { result.unit.reset(); });
  error = result.error.value_or("This Audio Unit cannot be loaded for ARA");
  return nullptr;
}

// The same, on the process's shared Audio Unit platform.
std::unique_ptr<PluginInstance> createAUPluginForAra(const std::string& id, std::string& error) {
  return createAUPluginForAra(auPlatform(), id, error);
}

}  // namespace lm
