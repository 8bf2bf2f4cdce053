/*
 * On this build, component lookup finds nothing for any description.
 */
#include "plugins/au/au_instance.h"

namespace lm {

bool findAudioComponent(const AudioComponentDescription&) { return false; }

}  // namespace lm
