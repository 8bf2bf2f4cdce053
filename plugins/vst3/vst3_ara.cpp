// The ARA extension of a VST 3 instance: the module's ARA factory ("ARA Main Factory Class",
// ARA::IMainFactory) and binding the component to a document controller
// (ARA::IPlugInEntryPoint2).
#include <map>

#include "plugins/vst3/vst3_instance.h"
#include "ui/main_thread.h"
#include "ARA_API/ARAVST3.h"

DEF_CLASS_IID(ARA::IMainFactory)
DEF_CLASS_IID(ARA::IPlugInEntryPoint)
DEF_CLASS_IID(ARA::IPlugInEntryPoint2)

namespace lm {

// The main-factory object is kept, one per module (the latest replacing the earlier), so the
// factory and its module stay alive for the rest of the process.
const ARA::ARAFactory* Vst3Instance::araFactory(std::string& error) {
  const ARA::ARAFactory* found = nullptr;
  runOnUi([&] {
    static std::map<std::string, Steinberg::IPtr<ARA::IMainFactory>> held;  // by module path; main thread only
    const VST3::Hosting::PluginFactory& factory = module_->getFactory();
    for (const VST3::Hosting::ClassInfo& info : factory.classInfos()) {
      if (info.category() != kARAMainFactoryClass) continue;
      Steinberg::IPtr<ARA::IMainFactory> mainFactory = factory.createInstance<ARA::IMainFactory>(info.ID());
      if (!mainFactory) continue;
      found = mainFactory->getFactory();
      held[module_->getPath()] = mainFactory;
      return;
    }
  });
  if (!found) error = "This plugin has no ARA support in its VST3 version";
  return found;
}

const ARA::ARAPlugInExtensionInstance* Vst3Instance::bindAra(ARA::ARADocumentControllerRef controller,
                                                             ARA::ARAPlugInInstanceRoleFlags knownRoles,
                                                             ARA::ARAPlugInInstanceRoleFlags assignedRoles) {
  const ARA::ARAPlugInExtensionInstance* extension = nullptr;
  runOnUi([&] {
    Steinberg::FUnknownPtr<ARA::IPlugInEntryPoint2> entry(component_);
    if (entry) extension = entry->bindToDocumentControllerWithRoles(controller, knownRoles, assignedRoles);
  });
  return extension;
}

}  // namespace lm
