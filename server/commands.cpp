#include <unistd.h>

#include <cstdlib>
#include <string>

#include "ara/ara_commands.h"
#include "core/json.h"
#include "server/output.h"
#include "server/server.h"

namespace lm {
namespace {

const char* const kVersion = "2";

void hello(uint32_t id) {
  Json formats = Json::makeArray();
  formats.push("AU").push("VST3");
  reply(id, Json{{"formats", formats}, {"pid", getpid()}, {"version", kVersion}});
}

[[noreturn]] void shutdown(uint32_t id) {
  reply(id, Json::ObjectType{});
  _Exit(0);
}

}  // namespace

void handleJson(uint32_t id, const std::vector<uint8_t>& payload) {
  std::string err;
  Json request = Json::parse(std::string(payload.begin(), payload.end()), err);
  if (!request.isObject()) {
    replyError(id, "Request is not a JSON object");
    return;
  }
  std::string cmd = request["cmd"].str();
  if (cmd.starts_with("ara")) {
    handleAraCommand(id, cmd, request);
    return;
  }
  if (cmd == "hello") return hello(id);
  if (cmd == "shutdown") shutdown(id);
  replyError(id, "Unknown command: " + cmd);
}

}  // namespace lm
