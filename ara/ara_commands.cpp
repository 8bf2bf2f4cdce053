#include "ara/ara_commands.h"

#include "core/output.h"

namespace lm {

// ARA hosting has not landed yet: no session can be opened, so every command answers as it
// does with no session open.
void handleAraCommand(uint32_t id, const std::string& cmd, const Json&) {
  if (cmd == "araOpen") {
    replyError(id, "ARA hosting is not available in this build");
    return;
  }
  if (cmd == "araClose") {
    reply(id, Json::ObjectType{});
    return;
  }
  replyError(id, "No ARA session is open");
}

void closeAraSession() {}

}  // namespace lm
