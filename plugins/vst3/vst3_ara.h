#pragma once
// The VST 3 side of ARA: the ARA factory of a module ("ARA Main Factory Class",
// ARA::IMainFactory) and binding a Vst3Instance to a document controller
// (ARA::IPlugInEntryPoint2). Functions taking a PluginInstance act only on a Vst3Instance and
// do nothing (a null result, no message) for a null pointer or another format.

#include <string>

#include "ARA_API/ARAInterface.h"
#include "plugins/plugin_instance.h"

namespace lm {

// [control thread] The ARA factory of the module a "vst3:" id names; its main-factory object
// is kept (one per id, the latest replacing the earlier) so the factory and its module stay
// alive for the rest of the process. Null with error: moduleForId's message, or "This plugin
// has no ARA support in its VST3 version".
const ARA::ARAFactory* vst3AraFactory(const std::string& id, std::string& error);

// [control thread, before prepare] Vst3Instance::bindAra.
const ARA::ARAPlugInExtensionInstance* vst3BindAra(PluginInstance* instance, ARA::ARADocumentControllerRef controller,
                                                   ARA::ARAPlugInInstanceRoleFlags knownRoles,
                                                   ARA::ARAPlugInInstanceRoleFlags assignedRoles);

// [control thread, before prepare] setOffline on a Vst3Instance.
void vst3SetOffline(PluginInstance* instance, bool offline);

}  // namespace lm
