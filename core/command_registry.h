#pragma once
// The commands a server answers, registered by the subsystems that own them, and the one place
// that turns a request frame into exactly one reply. A subsystem adds its commands at start-up;
// the server thread then answers requests in arrival order.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace lm {

// What a command answers: the reply's value, and work that must follow the reply (an editor
// shown only once the application has its reply, the process ending after "shutdown").
struct Reply {
  Reply(Json value) : value(std::move(value)) {}  // implicit: most handlers return a plain value
  Reply(Json value, std::function<void()> afterReply) : value(std::move(value)), afterReply(std::move(afterReply)) {}

  // A reply that is no JSON value (an audio block): `write` sends the one reply itself,
  // given the request's id.
  static Reply written(std::function<void(uint32_t id)> write) {
    Reply reply{Json()};
    reply.write = std::move(write);
    return reply;
  }

  Json value;
  std::function<void()> afterReply;
  std::function<void(uint32_t id)> write;  // when set, sent instead of value
};

// {"error": message}: the reply of a failed command.
Json errorReply(const std::string& message);

using CommandHandler = std::function<Reply(const Json& request)>;

class CommandRegistry {
 public:
  // Whether a request with id 0 gets a reply. The plugin-host server answers every request;
  // the audio output server treats id 0 as fire-and-forget (no reply, errors included).
  enum class IdZero { Answered, Unanswered };
  explicit CommandRegistry(IdZero idZero = IdZero::Answered) : idZero_(idZero) {}

  // [start-up, before serving] `guard`, when given, is held from before the handler until the
  // reply and its after-reply work are done.
  void add(std::string name, CommandHandler handler, std::mutex* guard = nullptr);
  // [start-up, before serving] Answers every name that begins with `prefix` and is no command
  // of its own (a subsystem's answer to names it does not know).
  void addFamily(std::string prefix, CommandHandler handler);
  // [start-up, before serving] Work "shutdown" does before its reply, in the order added.
  void addShutdownStep(std::function<void()> step);

  // [server thread] Parses one kind-1 payload, runs its command and writes its one reply (none
  // for id 0 under IdZero::Unanswered; the command and its after-reply work still run). No
  // exception leaves: one that escapes a handler becomes an error reply.
  void answer(uint32_t id, const std::vector<uint8_t>& payload) const;
  // [server thread] The steps added with addShutdownStep.
  void runShutdownSteps() const;

 private:
  struct Command {
    CommandHandler handler;
    std::mutex* guard = nullptr;
  };
  const Command* find(std::string_view name) const;
  void send(uint32_t id, const Json& value) const;

  IdZero idZero_;
  std::map<std::string, Command, std::less<>> commands_;
  std::vector<std::pair<std::string, Command>> families_;
  std::vector<std::function<void()>> shutdownSteps_;
};

}  // namespace lm
