// The run loop plugins are offered: served by the main loop, safe to change from inside its own
// calls, holding its handlers while they are registered.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <functional>

#include "plugins/vst3/vst3_run_loop.h"
#include "tests/support/eventually.h"
#include "ui/main_thread.h"

namespace lm::test {
namespace {

using namespace Steinberg;
using namespace Steinberg::Linux;

// A handler on the test's stack that counts its calls and the references the loop holds.
template <typename Interface>
class CountingHandler : public Interface {
 public:
  std::atomic<int> calls{0};
  std::atomic<int> references{1};
  std::function<void()> onCall;  // runs inside each call, on the main thread

  tresult PLUGIN_API queryInterface(const TUID iid, void** object) override {
    if (FUnknownPrivate::iidEqual(iid, Interface::iid) || FUnknownPrivate::iidEqual(iid, FUnknown::iid)) {
      addRef();
      *object = static_cast<Interface*>(this);
      return kResultOk;
    }
    *object = nullptr;
    return kNoInterface;
  }
  uint32 PLUGIN_API addRef() override { return ++references; }
  uint32 PLUGIN_API release() override { return --references; }

 protected:
  void called() {
    ++calls;
    if (onCall) onCall();
  }
};

class Timer : public CountingHandler<ITimerHandler> {
 public:
  void PLUGIN_API onTimer() override { called(); }
};

class Reader : public CountingHandler<IEventHandler> {
 public:
  void PLUGIN_API onFDIsSet(FileDescriptor fd) override {
    char byte;
    if (read(fd, &byte, 1) == 1) called();
  }
};

TEST(RunLoop, AHandlerMayUnregisterItselfInsideItsOwnCall) {
  RunLoop loop;
  Timer once, clock;
  once.onCall = [&] { EXPECT_EQ(loop.unregisterTimer(&once), kResultOk); };
  runOnUi([&] {
    loop.registerTimer(&once, 1);
    loop.registerTimer(&clock, 1);
  });
  // Ten ticks of the other timer later, the first has ticked exactly once.
  ASSERT_TRUE(eventually([&] { return clock.calls >= 10; }));
  EXPECT_EQ(once.calls, 1);
  EXPECT_EQ(once.references, 1);  // the loop let go of it
  runOnUi([&] { loop.clear(); });
}

TEST(RunLoop, AHandlerMayRegisterAnotherInsideItsCall) {
  RunLoop loop;
  Timer first, second;
  first.onCall = [&] {
    if (first.calls == 1) loop.registerTimer(&second, 1);
  };
  runOnUi([&] { loop.registerTimer(&first, 1); });
  EXPECT_TRUE(eventually([&] { return second.calls >= 3; }));
  runOnUi([&] { loop.clear(); });
}

TEST(RunLoop, DescriptorHandlersRunWhenReadableUntilUnregistered) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  RunLoop loop;
  Reader reader;
  Timer clock;
  reader.onCall = [&] {
    if (reader.calls == 2) loop.unregisterEventHandler(&reader);
  };
  runOnUi([&] { loop.registerEventHandler(&reader, fds[0]); });
  ASSERT_EQ(write(fds[1], "ab", 2), 2);
  ASSERT_TRUE(eventually([&] { return reader.calls == 2; }));
  ASSERT_EQ(write(fds[1], "c", 1), 1);
  runOnUi([&] { loop.registerTimer(&clock, 1); });
  ASSERT_TRUE(eventually([&] { return clock.calls >= 10; }));  // loop passes with "c" unread
  EXPECT_EQ(reader.calls, 2);
  EXPECT_EQ(reader.references, 1);
  runOnUi([&] { loop.clear(); });
  close(fds[0]);
  close(fds[1]);
}

TEST(RunLoop, HoldsItsHandlersUntilTheyAreUnregisteredOrCleared) {
  RunLoop loop;
  Timer kept, dropped;
  runOnUi([&] {
    EXPECT_EQ(loop.registerTimer(&kept, 1000), kResultOk);
    EXPECT_EQ(loop.registerTimer(&dropped, 1000), kResultOk);
  });
  EXPECT_GT(kept.references, 1);
  runOnUi([&] {
    EXPECT_EQ(loop.unregisterTimer(&dropped), kResultOk);
    EXPECT_EQ(loop.unregisterTimer(&dropped), kInvalidArgument);  // no longer registered
    EXPECT_EQ(loop.registrations(), 1u);
    loop.clear();
    EXPECT_EQ(loop.registrations(), 0u);
  });
  EXPECT_EQ(kept.references, 1);
  EXPECT_EQ(dropped.references, 1);
}

TEST(RunLoop, RefusesCallsOffTheMainThread) {
  RunLoop loop;
  Timer timer;
  Reader reader;
  ASSERT_FALSE(isUiThread());
  EXPECT_EQ(loop.registerTimer(&timer, 1), kResultFalse);
  EXPECT_EQ(loop.registerEventHandler(&reader, 0), kResultFalse);
  runOnUi([&] { EXPECT_EQ(loop.registrations(), 0u); });
  EXPECT_EQ(timer.references, 1);
}

}  // namespace
}  // namespace lm::test
