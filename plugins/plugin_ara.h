#pragma once
// The ARA extension of a plugin (PluginInstance::ara()): the plugin's ARA factory and binding
// an instance to an ARA document controller, in the ARA API's own terms, so a session drives
// every format the same way. A plugin whose format cannot do ARA offers no extension; one that
// offers it may still find it has no factory. The offline switch an ARA render needs is the
// instance's own setOffline. Thread tags as in plugins/plugin_instance.h.

#include <cstdint>
#include <string>

#if __has_include("ARA_API/ARAInterface.h")
#include "ARA_API/ARAInterface.h"
#else
// A build without the ARA SDK (cmake/AraSdk.cmake): nothing is ever bound, so the SDK's types
// this interface names are opaque.
namespace ARA {
struct ARAFactory;
struct ARAPlugInExtensionInstance;
using ARADocumentControllerRef = struct ARADocumentControllerRefMarkupType*;
using ARAPlugInInstanceRoleFlags = int32_t;
}  // namespace ARA
#endif

namespace lm {

class PluginAra {
 public:
  // [control thread] The ARA factory of the plugin, the same for every instance of it and
  // valid for the rest of the process; null with error (the format's own sentence on why the
  // plugin has none) when it offers none.
  virtual const ARA::ARAFactory* araFactory(std::string& error) = 0;
  // [control thread, before prepare] Binds the instance to a document controller with the
  // given ARAPlugInInstanceRoleFlags; runs on the main thread. Null when the plugin refuses or
  // has no binding interface.
  virtual const ARA::ARAPlugInExtensionInstance* bindAra(ARA::ARADocumentControllerRef controller,
                                                         ARA::ARAPlugInInstanceRoleFlags knownRoles,
                                                         ARA::ARAPlugInInstanceRoleFlags assignedRoles) = 0;

 protected:
  ~PluginAra() = default;  // owned by the plugin, never deleted through this interface
};

}  // namespace lm
