/*
 * Lets plugins have file descriptors watched and timers fired on the main loop. Each register call
 * runs only on the UI thread. It pairs an IPtr to the handler with the id returned by watchFd or
 * addTimer, and appends the pair to handlers_ or timers_. The callback captures its own IPtr, so
 * the handler stays alive through each call. Unregistering goes through one shared helper that
 * removes every entry of a handler, and clear tears all of them down at once.
 */
#include "plugins/vst3/vst3_run_loop.h"

#include <algorithm>
#include <chrono>

#include "plugins/vst3/vst3_host.h"

namespace lm {

using namespace Steinberg;
using namespace Steinberg::Linux;

namespace {

// Removes every registration of `handler` with `remove` (unwatchFd or removeTimer).
template <typename Registrations, typename Handler>
tresult unregister(Registrations& registrations, Handler* handler, void (*remove)(WatchId)) {
  if (!isUiThread()) return kResultFalse;
  // stable_partition keeps the other handlers' entries at the front in their order and moves every
  // entry of this handler behind `gone`, so one pass finds duplicates too.
  auto gone = std::stable_partition(registrations.begin(), registrations.end(),
                                    [&](const auto& r) { return r.handler.get() != handler; });
  // A handler with no entries is an argument error, not a silent success.
  if (gone == registrations.end()) return kInvalidArgument;
  for (auto it = gone; it != registrations.end(); ++it) remove(it->id);
  registrations.erase(gone, registrations.end());
  return kResultOk;
}

}  // namespace

tresult PLUGIN_API RunLoop::registerEventHandler(IEventHandler* handler, FileDescriptor fd) {
  // Negative descriptors are refused before anything is watched.
  if (!handler || fd < 0) return kInvalidArgument;
  if (!isUiThread()) return kResultFalse;
  IPtr<IEventHandler> held(handler);
  handlers_.push_back({held, watchFd(fd, [held, fd] { held->onFDIsSet(fd); })});
  vst3Trace("run loop: handler %p watches descriptor %d\n", static_cast<void*>(handler), fd);
  return kResultOk;
}

tresult PLUGIN_API RunLoop::unregisterEventHandler(IEventHandler* handler) {
  return unregister(handlers_, handler, unwatchFd);
}

tresult PLUGIN_API RunLoop::registerTimer(ITimerHandler* handler, TimerInterval milliseconds) {
  if (!handler) return kInvalidArgument;
  if (!isUiThread()) return kResultFalse;
  IPtr<ITimerHandler> held(handler);
  // Intervals are clamped to at least 1 ms, so a request of 0 becomes a 1 ms timer; the trace
  // below still prints the requested value.
  auto interval = std::chrono::milliseconds(std::max<TimerInterval>(milliseconds, 1));
  timers_.push_back({held, addTimer(interval, [held] { held->onTimer(); })});
  vst3Trace("run loop: timer %p every %llu ms\n", static_cast<void*>(handler), (unsigned long long)milliseconds);
  return kResultOk;
}

tresult PLUGIN_API RunLoop::unregisterTimer(ITimerHandler* handler) { return unregister(timers_, handler, removeTimer); }

// Each watch and timer is removed before the vectors drop their handler references.
void RunLoop::clear() {
  for (const auto& r : handlers_) unwatchFd(r.id);
  for (const auto& r : timers_) removeTimer(r.id);
  handlers_.clear();
  timers_.clear();
}

tresult PLUGIN_API RunLoop::queryInterface(const TUID iid, void** object) {
  // Both IRunLoop and FUnknown resolve to the same IRunLoop pointer; no reference is added, since
  // addRef always returns 1.
  if (FUnknownPrivate::iidEqual(iid, IRunLoop::iid) || FUnknownPrivate::iidEqual(iid, FUnknown::iid)) {
    *object = static_cast<IRunLoop*>(this);
    return kResultOk;
  }
  *object = nullptr;
  return kNoInterface;
}

}  // namespace lm
