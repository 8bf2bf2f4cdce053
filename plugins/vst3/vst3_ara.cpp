// The VST 3 companion interfaces of ARA on the host side.
#include "plugins/vst3/vst3_ara.h"

#include <map>

#include "plugins/vst3/vst3_instance.h"
#include "plugins/vst3/vst3_module.h"
#include "ui/main_thread.h"
#include "ARA_API/ARAVST3.h"

DEF_CLASS_IID(ARA::IMainFactory)
DEF_CLASS_IID(ARA::IPlugInEntryPoint)
DEF_CLASS_IID(ARA::IPlugInEntryPoint2)

namespace lm {

const ARA::ARAFactory* vst3AraFactory(const std::string& id, std::string& error) {
  std::string classId;
  std::shared_ptr<VST3::Hosting::Module> module = moduleForId(id, classId, error);
  if (!module) return nullptr;
  const ARA::ARAFactory* found = nullptr;
  runOnUi([&] {
    static std::map<std::string, Steinberg::IPtr<ARA::IMainFactory>> held;  // main thread only
    const VST3::Hosting::PluginFactory& factory = module->getFactory();
    for (const VST3::Hosting::ClassInfo& info : factory.classInfos()) {
      if (info.category() != kARAMainFactoryClass) continue;
      Steinberg::IPtr<ARA::IMainFactory> mainFactory = factory.createInstance<ARA::IMainFactory>(info.ID());
      if (!mainFactory) continue;
      found = mainFactory->getFactory();
      held[id] = mainFactory;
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

namespace {

// Asks the extension, not the instance, so a plugin behind a checked plugin (debug builds) is
// recognised too.
bool isVst3(PluginInstance* instance) { return instance && dynamic_cast<Vst3Instance*>(instance->ara()); }

}  // namespace

const ARA::ARAPlugInExtensionInstance* vst3BindAra(PluginInstance* instance, ARA::ARADocumentControllerRef controller,
                                                   ARA::ARAPlugInInstanceRoleFlags knownRoles,
                                                   ARA::ARAPlugInInstanceRoleFlags assignedRoles) {
  return isVst3(instance) ? instance->ara()->bindAra(controller, knownRoles, assignedRoles) : nullptr;
}

void vst3SetOffline(PluginInstance* instance, bool offline) {
  if (isVst3(instance)) instance->setOffline(offline);
}

}  // namespace lm
