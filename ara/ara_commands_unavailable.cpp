// The ARA commands of a build without the ARA SDK: every one of them answers that ARA hosting
// is not available, so the application can tell this build from a failing plugin. Run on the
// server thread.
#include "ara/ara_commands.h"

namespace lm {

void registerAraCommands(CommandRegistry& commands) {
  commands.addFamily("ara", [](const Json&) { return Reply(errorReply("ARA hosting is not available in this build")); });
}

}  // namespace lm
