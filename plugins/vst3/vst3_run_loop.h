#pragma once
// The Steinberg::Linux::IRunLoop plugins are offered on the host context (for timers they start
// before any editor exists) and on each editor's plug frame: descriptor handlers and timers
// served by the main loop. A registration holds a reference to its handler until it is
// removed, and the handler is held for the length of each call, so a handler may register or
// unregister anything, itself included, from inside its own call. The owner clears it on the
// main thread before it goes.

#include <vector>

#include "pluginterfaces/gui/iplugview.h"
#include "ui/main_thread.h"

namespace lm {

class RunLoop final : public Steinberg::Linux::IRunLoop {
 public:
  // [main thread] Refused (kResultFalse) from any other thread: the main loop is not theirs.
  Steinberg::tresult PLUGIN_API registerEventHandler(Steinberg::Linux::IEventHandler* handler,
                                                     Steinberg::Linux::FileDescriptor fd) override;
  Steinberg::tresult PLUGIN_API unregisterEventHandler(Steinberg::Linux::IEventHandler* handler) override;
  Steinberg::tresult PLUGIN_API registerTimer(Steinberg::Linux::ITimerHandler* handler,
                                              Steinberg::Linux::TimerInterval milliseconds) override;
  Steinberg::tresult PLUGIN_API unregisterTimer(Steinberg::Linux::ITimerHandler* handler) override;

  // [main thread] Drops every registration left, so nothing calls into a view that is gone.
  void clear();
  // [main thread]
  size_t registrations() const { return handlers_.size() + timers_.size(); }

  // Lives inside its owner, so there is no counting.
  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** object) override;
  Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
  Steinberg::uint32 PLUGIN_API release() override { return 1; }

 private:
  template <typename Handler>
  struct Registration {
    Steinberg::IPtr<Handler> handler;
    WatchId id;
  };

  std::vector<Registration<Steinberg::Linux::IEventHandler>> handlers_;
  std::vector<Registration<Steinberg::Linux::ITimerHandler>> timers_;
};

}  // namespace lm
