/*
 * Turns each request payload into exactly one reply. A command is looked up by exact name, then by
 * family prefix, and run under its optional mutex. Any exception it throws becomes an error reply.
 * Under IdZero::Unanswered a reply for id 0 is dropped, but the handler and its after-reply work
 * still run.
 */
#include "core/command_registry.h"

#include <exception>
#include <new>
#include <optional>

#include "core/output.h"

namespace lm {
namespace {

// The reply for a request that the handler could not finish; the server stays up.
Json failureReply(const std::exception_ptr& failure) {
  try {
    // Rethrowing sorts the captured exception by type, so running out of memory gets its own
    // message ahead of the general std::exception case.
    std::rethrow_exception(failure);
  } catch (const std::bad_alloc&) {
    return errorReply("Not enough memory for this request");
  } catch (const std::exception& e) {
    return errorReply(std::string("Internal error: ") + e.what());
  } catch (...) {
    return errorReply("Internal error");
  }
}

}  // namespace

Json errorReply(const std::string& message) { return Json{{"error", message}}; }

void CommandRegistry::add(std::string name, CommandHandler handler, std::mutex* guard) {
  commands_[std::move(name)] = Command{std::move(handler), guard};
}

void CommandRegistry::addFamily(std::string prefix, CommandHandler handler) {
  families_.emplace_back(std::move(prefix), Command{std::move(handler), nullptr});
}

void CommandRegistry::addShutdownStep(std::function<void()> step) { shutdownSteps_.push_back(std::move(step)); }

const CommandRegistry::Command* CommandRegistry::find(std::string_view name) const {
  // An exact name wins over every family; families are tried in the order added, so the first
  // matching prefix answers.
  if (auto it = commands_.find(name); it != commands_.end()) return &it->second;
  for (const auto& [prefix, command] : families_) {
    if (name.starts_with(prefix)) return &command;
  }
  return nullptr;
}

void CommandRegistry::send(uint32_t id, const Json& value) const {
  if (id != 0 || idZero_ == IdZero::Answered) reply(id, value);
}

void CommandRegistry::answer(uint32_t id, const std::vector<uint8_t>& payload) const {
  std::string parseError;
  const Json request = Json::parse(std::string(payload.begin(), payload.end()), parseError);
  if (!request.isObject()) return send(id, errorReply("Request is not a JSON object"));
  const std::string name = request["cmd"].str();
  const Command* command = find(name);
  if (!command) return send(id, errorReply("Unknown command: " + name));

  // The lock lives to the end of the function, so the guard stays held through the reply and
  // afterReply.
  std::unique_lock lock = command->guard ? std::unique_lock(*command->guard) : std::unique_lock<std::mutex>();
  std::optional<Reply> answer;
  try {
    // The optional lets the reply be built inside the try, since Reply has no default constructor.
    answer.emplace(command->handler(request));
  } catch (...) {
    answer.emplace(failureReply(std::current_exception()));
  }
  if (!answer->write)
    send(id, answer->value);
  else if (id != 0 || idZero_ == IdZero::Answered)
    answer->write(id);
  if (answer->afterReply) answer->afterReply();
}

void CommandRegistry::runShutdownSteps() const {
  for (const auto& step : shutdownSteps_) step();
}

}  // namespace lm
