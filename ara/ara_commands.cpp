#include "ara/ara_commands.h"

namespace lm {

// This build hosts no ARA session: "araOpen" refuses, "araClose" has nothing to close, and
// every other ARA name answers as it does with no session open.
void registerAraCommands(CommandRegistry& commands) {
  commands.add("araOpen", [](const Json&) { return errorReply("ARA hosting is not available in this build"); });
  commands.add("araClose", [](const Json&) { return Json(Json::ObjectType{}); });
  commands.addFamily("ara", [](const Json&) { return errorReply("No ARA session is open"); });
}

}  // namespace lm
