// Built instead of vst3_ara.cpp when the ARA SDK is left out: without its VST 3 interfaces no
// module's ARA factory can be reached and no instance bound (nothing in such a build asks).
#include "plugins/vst3/vst3_instance.h"

namespace lm {

const ARA::ARAFactory* Vst3Instance::araFactory(std::string& error) {
  error = "ARA hosting is not available in this build";
  return nullptr;
}

const ARA::ARAPlugInExtensionInstance* Vst3Instance::bindAra(ARA::ARADocumentControllerRef,
                                                             ARA::ARAPlugInInstanceRoleFlags,
                                                             ARA::ARAPlugInInstanceRoleFlags) {
  return nullptr;
}

}  // namespace lm
