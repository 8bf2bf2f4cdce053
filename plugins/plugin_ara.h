#pragma once
// The ARA extension of a plugin (PluginInstance::ara()): what an ARA host needs from a plugin
// instance, in the ARA API's own terms (ARA_API/ARAInterface.h of the ARA SDK), so a session
// can drive any format the same way. Thread tags as in plugins/plugin_instance.h.

#include <cstdint>
#include <string>

// The ARA API's C structures, declared here so that only the ARA session and the formats that
// bind to it need the SDK's headers.
namespace ARA {
struct ARAFactory;
struct ARAPlugInExtensionInstance;
struct ARADocumentControllerRefMarkupType;
}  // namespace ARA

namespace lm {

class PluginAra {
 public:
  // [main thread] The factory of the plugin's module (a VST 3 module's "ARA Main Factory
  // Class", ARA::IMainFactory), null when the module offers none.
  virtual const ARA::ARAFactory* araFactory() = 0;
  // [main thread, before prepare] Binds the instance to a document controller created from
  // araFactory() (ARA::IPlugInEntryPoint2::bindToDocumentControllerWithRoles); the roles are
  // ARAPlugInInstanceRoleFlags. Null with error set when the plugin refuses.
  virtual const ARA::ARAPlugInExtensionInstance* bindToDocumentController(
      ARA::ARADocumentControllerRefMarkupType* controller, uint32_t knownRoles, uint32_t assignedRoles,
      std::string& error) = 0;

 protected:
  ~PluginAra() = default;  // owned by the plugin, never deleted through this interface
};

}  // namespace lm
