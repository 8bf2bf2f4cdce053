// Built instead of vst3_ara.cpp when the ARA SDK is left out: without its VST 3 interfaces no
// instance can be bound to a document controller (nothing in such a build asks).
#include "plugins/vst3/vst3_instance.h"

namespace lm {

const ARA::ARAPlugInExtensionInstance* Vst3Instance::bindAra(ARA::ARADocumentControllerRef,
                                                             ARA::ARAPlugInInstanceRoleFlags,
                                                             ARA::ARAPlugInInstanceRoleFlags) {
  return nullptr;
}

}  // namespace lm
