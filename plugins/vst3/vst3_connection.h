#pragma once
// Creating a plugin's component and controller and connecting the two.

#include "public.sdk/source/vst/hosting/connectionproxy.h"
#include "public.sdk/source/vst/hosting/plugprovider.h"

namespace lm {

// The SDK's provider, set up by this host itself: the SDK's own set-up would drop messages
// sent off the main thread. Its destructor disconnects and terminates what it holds.
class Provider : public Steinberg::Vst::PlugProvider {
 public:
  Provider(const PluginFactory& factory, ClassInfo info) : PlugProvider(factory, std::move(info), true) {}

  // Main thread. Creates and initialises the component and, when it names one, its separate
  // controller, and connects them through QueuingConnectionProxy. A component that is its own
  // controller, or that names none, needs no connection. False when any step fails; what was
  // created is then released again.
  bool setUp(Steinberg::FUnknown* context);

  // Undoes a set-up: disconnects, terminates what was initialised, releases both.
  void fail() { terminatePlugin(); }
};

// A connection proxy that never drops a message: one sent on another thread (a processor's
// audio thread) is delivered later on the main thread, in the order sent.
class QueuingConnectionProxy : public Steinberg::Vst::ConnectionProxy {
 public:
  using ConnectionProxy::ConnectionProxy;
  Steinberg::tresult PLUGIN_API notify(Steinberg::Vst::IMessage* message) override;
};

}  // namespace lm
