/*
 * Defines the version from the LM_PROGRAM_VERSION macro the build defines.
 */
#include "core/program_version.h"

namespace lm {

const char* const kProgramVersion = LM_PROGRAM_VERSION;

}  // namespace lm
