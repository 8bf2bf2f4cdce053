// The registry answers every request with exactly one reply, whatever the handler does.
#include "core/command_registry.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/frame_reader.h"
#include "core/output.h"

namespace lm {
namespace {

// Points gOut at a pipe for the test's life and reads back what was written to it.
class RegistryTest : public testing::Test {
 protected:
  // Points gOut at the pipe's write end so that everything the registry writes can be read back
  // through the FrameReader. TearDown restores gOut before closing both ends.
  void SetUp() override {
    ASSERT_EQ(pipe(ends_), 0);
    savedOut_ = gOut;
    gOut = ends_[1];
    in_ = std::make_unique<FrameReader>(ends_[0]);
  }
  void TearDown() override {
    gOut = savedOut_;
    close(ends_[0]);
    close(ends_[1]);
  }
  // Answers one request and returns the reply's text.
  std::string ask(const std::string& request, uint32_t id = 1) {
    // Answers the request, then reads exactly one frame, which must be a JSON frame carrying the
    // same id.
    commands.answer(id, std::vector<uint8_t>(request.begin(), request.end()));
    Frame frame = next();
    EXPECT_EQ(frame.kind, kFrameJson);
    EXPECT_EQ(frame.id, id);
    return std::string(frame.payload.begin(), frame.payload.end());
  }
  // A failed read fails the test, and a default Frame is returned in that case.
  Frame next() {
    Frame frame;
    EXPECT_TRUE(in_->next(frame));
    return frame;
  }

  CommandRegistry commands;
  // This registry runs requests with id 0 but never replies to them. The default one, commands,
  // answers id 0 like any other id.
  CommandRegistry unanswered{CommandRegistry::IdZero::Unanswered};
  // These count handler runs and after-reply runs in the id-0 test.
  int runs = 0;
  int afterReplies = 0;

 private:
  int ends_[2] = {-1, -1};
  std::unique_ptr<FrameReader> in_;
  int savedOut_ = 1;
};

// An exact name wins over a family prefix, so "player" reaches its own handler even though "pl"
// also matches. "plop" matches only the family. Matching is case-sensitive, so "Play" is unknown.
// A missing cmd gives an empty name in the error, and non-objects and malformed JSON share a
// single error.
TEST_F(RegistryTest, RoutesByExactNameThenByFamily) {
  commands.add("play", [](const Json&) { return Json{{"did", "play"}}; });
  commands.add("player", [](const Json&) { return Json{{"did", "player"}}; });
  commands.addFamily("pl", [](const Json& r) { return Json{{"family", r["cmd"]}}; });
  struct Case {
    std::string request, reply;
  } cases[] = {
      {R"({"cmd":"play"})", R"({"did":"play"})"},
      {R"({"cmd":"player"})", R"({"did":"player"})"},
      {R"({"cmd":"plop"})", R"({"family":"plop"})"},
      {R"({"cmd":"Play"})", R"({"error":"Unknown command: Play"})"},
      {R"({})", R"({"error":"Unknown command: "})"},
      {R"([1])", R"({"error":"Request is not a JSON object"})"},
      {R"({"cmd":)", R"({"error":"Request is not a JSON object"})"},
  };
  for (const Case& c : cases) EXPECT_EQ(ask(c.request), c.reply) << c.request;
}

// bad_alloc becomes a memory message, and a std::exception gives its what() after "Internal error:
// ". Anything else thrown gives the bare "Internal error".
TEST_F(RegistryTest, ExceptionsFromHandlersBecomeErrorReplies) {
  commands.add("oom", [](const Json&) -> Reply { throw std::bad_alloc(); });
  commands.add("bug", [](const Json&) -> Reply { throw std::logic_error("broken"); });
  commands.add("odd", [](const Json&) -> Reply { throw 7; });
  EXPECT_EQ(ask(R"({"cmd":"oom"})"), R"({"error":"Not enough memory for this request"})");
  EXPECT_EQ(ask(R"({"cmd":"bug"})"), R"({"error":"Internal error: broken"})");
  EXPECT_EQ(ask(R"({"cmd":"odd"})"), R"({"error":"Internal error"})");
}

// The mutex passed to add is held while the handler runs and through the after-reply work.
// try_lock fails both times in "locked", while the unguarded "open" handler acquires the mutex.
TEST_F(RegistryTest, GuardIsHeldThroughTheReplyAndWhatFollowsIt) {
  std::mutex guard;
  std::vector<std::string> seen;
  commands.add(
      "locked",
      [&](const Json&) {
        seen.push_back(guard.try_lock() ? "free in handler" : "held in handler");
        return Reply(Json{{"ok", true}}, [&] { seen.push_back(guard.try_lock() ? "free after" : "held after"); });
      },
      &guard);
  commands.add("open", [&](const Json&) {
    seen.push_back(guard.try_lock() ? "free in handler" : "held in handler");
    // try_lock succeeded, so the handler must release the mutex itself; destroying a locked mutex
    // is undefined.
    guard.unlock();
    return Json{{"ok", true}};
  });
  EXPECT_EQ(ask(R"({"cmd":"locked"})"), R"({"ok":true})");
  EXPECT_EQ(ask(R"({"cmd":"open"})"), R"({"ok":true})");
  EXPECT_EQ(seen, (std::vector<std::string>{"held in handler", "held after", "free in handler"}));
}

// What follows a reply (an editor that may report at once that it closed) comes after it.
TEST_F(RegistryTest, AfterReplyWorkRunsOnceTheReplyIsWritten) {
  // The event is emitted by the after-reply work, so it must come as the frame after the reply.
  commands.add("open", [](const Json&) {
    return Reply(Json{{"ok", true}}, [] { emitEvent(Json{{"event", "closed"}}); });
  });
  EXPECT_EQ(ask(R"({"cmd":"open"})", 5), R"({"ok":true})");
  Frame event = next();
  EXPECT_EQ(event.kind, kFrameEvent);
  EXPECT_EQ(std::string(event.payload.begin(), event.payload.end()), R"({"event":"closed"})");
}

// The audio output server's requests with id 0 run but are never answered, errors included;
// the plugin-host server answers them like any other.
TEST_F(RegistryTest, IdZeroRequestsRunUnansweredWhenTheServerSaysSo) {
  // Both registries get the same handler, but only unanswered receives the id-0 requests.
  for (CommandRegistry* registry : {&commands, &unanswered}) {
    registry->add("count", [this](const Json&) {
      ++runs;
      return Reply(Json{{"ok", true}}, [this] { ++afterReplies; });
    });
  }
  // A known command, an unknown one and a non-object are sent. Only the first runs, and none is
  // answered, errors included.
  for (const char* request : {R"({"cmd":"count"})", R"({"cmd":"nope"})", R"([1])"})
    unanswered.answer(0, std::vector<uint8_t>(request, request + std::strlen(request)));
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(afterReplies, 1);
  // The reply to id 4 is the first frame in the pipe, which proves nothing was written for the
  // id-0 requests.
  unanswered.answer(4, std::vector<uint8_t>{'{', '}'});
  Frame next4 = next();
  EXPECT_EQ(next4.id, 4u);  // nothing was written for the id-0 requests before it
  EXPECT_EQ(std::string(next4.payload.begin(), next4.payload.end()), R"({"error":"Unknown command: "})");
  // The default registry answers id 0 and runs the handler a second time.
  EXPECT_EQ(ask(R"({"cmd":"count"})", 0), R"({"ok":true})");
  EXPECT_EQ(runs, 2);
}

TEST_F(RegistryTest, ShutdownStepsRunInTheOrderAdded) {
  std::vector<int> order;
  commands.addShutdownStep([&] { order.push_back(1); });
  commands.addShutdownStep([&] { order.push_back(2); });
  commands.runShutdownSteps();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

}  // namespace
}  // namespace lm
