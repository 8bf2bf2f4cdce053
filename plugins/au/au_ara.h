#pragma once
// The Audio Unit side of ARA for the ARA session: an instance made for ARA, its factory, its
// binding to a document controller, and the offline switch. The functions that take a
// PluginInstance accept only an AUInstance; for anything else they do nothing (auAraFactory
// says why).

#include <cstdint>
#include <memory>
#include <string>

#include "plugins/au/au_platform.h"
#include "plugins/plugin_ara.h"
#include "plugins/plugin_instance.h"

namespace lm {

// [control thread, never the main thread] The unit an "au:" id names, instantiated once (no
// out-of-process attempt) so that it has the handle the ARA properties are read through;
// null with error.
std::unique_ptr<PluginInstance> createAUPluginForAra(AUPlatform& platform, const std::string& id, std::string& error);
std::unique_ptr<PluginInstance> createAUPluginForAra(const std::string& id, std::string& error);  // on auPlatform()

// [control thread] The ARA factory the unit offers; null with error.
const ARA::ARAFactory* auAraFactory(PluginInstance* instance, std::string& error);

// [control thread] The unit's plug-in extension bound to the controller with the roles; null
// when refused.
const ARA::ARAPlugInExtensionInstance* auBindAra(PluginInstance* instance, ARA::ARADocumentControllerRef controller,
                                                 ARA::ARAPlugInInstanceRoleFlags knownRoles,
                                                 ARA::ARAPlugInInstanceRoleFlags assignedRoles);

// [control thread] Offline rendering from the next prepare on.
void auSetOffline(PluginInstance* instance, bool offline);

}  // namespace lm
