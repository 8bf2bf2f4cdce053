#include "plugins/vst3/vst3_host.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>

#include "plugins/vst3/vst3_run_loop.h"
#include "pluginterfaces/gui/iplugview.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"
#include "public.sdk/source/vst/hosting/plugprovider.h"

namespace lm {
namespace {

bool traceRequested() {
  const char* value = std::getenv("LM_VST3_TRACE");
  return value && value[0] == '1';
}

using Steinberg::FUnknownPrivate::iidEqual;

// The messages plugins allocate. A processor sends them from its audio thread and the main
// thread delivers them later, so the last release may come on either thread. The SDK's
// HostMessage reads its count again after a decrement, when the other thread may already have
// deleted it; here the decrement's own result decides.
class SharedMessage final : public Steinberg::Vst::IMessage {
 public:
  const char* PLUGIN_API getMessageID() override { return id_ ? id_->c_str() : nullptr; }
  void PLUGIN_API setMessageID(const char* id) override {
    if (id)
      id_ = id;
    else
      id_.reset();
  }
  Steinberg::Vst::IAttributeList* PLUGIN_API getAttributes() override {
    if (!attributes_) attributes_ = Steinberg::Vst::HostAttributeList::make();
    return attributes_;
  }

  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** object) override {
    if (iidEqual(iid, Steinberg::FUnknown::iid) || iidEqual(iid, IMessage::iid)) {
      addRef();
      *object = static_cast<IMessage*>(this);
      return Steinberg::kResultOk;
    }
    *object = nullptr;
    return Steinberg::kNoInterface;
  }
  Steinberg::uint32 PLUGIN_API addRef() override { return ++references_; }
  Steinberg::uint32 PLUGIN_API release() override {
    Steinberg::uint32 left = --references_;
    if (left == 0) delete this;
    return left;
  }

 private:
  std::atomic<Steinberg::uint32> references_ = 1;
  std::optional<std::string> id_;
  Steinberg::IPtr<Steinberg::Vst::IAttributeList> attributes_;
};

// The host context also offers the run loop, so plugins can start timers before any editor
// exists.
class LumettaHost : public Steinberg::Vst::HostApplication {
 public:
  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** object) override {
    if (iidEqual(iid, Steinberg::Linux::IRunLoop::iid)) return runLoop_.queryInterface(iid, object);
    return HostApplication::queryInterface(iid, object);
  }

  Steinberg::tresult PLUGIN_API getName(Steinberg::Vst::String128 name) override {
    static constexpr char16_t kName[] = u"Lumetta";
    std::copy(std::begin(kName), std::end(kName), name);
    return Steinberg::kResultOk;
  }

  Steinberg::tresult PLUGIN_API createInstance(Steinberg::TUID classId, Steinberg::TUID iid, void** object) override {
    if (!iidEqual(classId, Steinberg::Vst::IMessage::iid) || !iidEqual(iid, Steinberg::Vst::IMessage::iid))
      return HostApplication::createInstance(classId, iid, object);
    *object = static_cast<Steinberg::Vst::IMessage*>(new SharedMessage);
    return Steinberg::kResultTrue;
  }

 private:
  RunLoop runLoop_;  // never cleared: the host outlives every plugin
};

}  // namespace

bool gVst3Trace = traceRequested();

void vst3Trace(const char* format, ...) {
  if (!gVst3Trace) return;
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  std::fprintf(stderr, "[vst3 trace] %s", line);
}

Steinberg::FUnknown* hostContext() {
  // Never destroyed: modules stay loaded until the process ends and may hold on to it.
  static LumettaHost* host = [] {
    auto* installed = new LumettaHost;
    Steinberg::Vst::PluginContextFactory::instance().setPluginContext(installed);
    // The provider's complaints default to standard output, which carries the protocol.
    Steinberg::Vst::PlugProvider::setErrorStream(&std::cerr);
    return installed;
  }();
  return host;
}

const char* vst3PlatformType() { return Steinberg::kPlatformTypeX11EmbedWindowID; }

std::string classIdText(const VST3::UID& uid) { return uid.toString(false); }

}  // namespace lm
