/*
 * Provides the host-side pieces that VST 3 hosting shares: an opt-in trace printer, the one host
 * context that plugins see, the window platform type and the text form of class ids. hostContext
 * builds the host application on its first call, installs it as the plugin context and sends plug
 * provider errors to standard error.
 */
#include "plugins/vst3_host.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>

#include "pluginterfaces/gui/iplugview.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"
#include "public.sdk/source/vst/hosting/plugprovider.h"

namespace lm {
namespace {

bool traceRequested() {
  const char* value = std::getenv("LM_VST3_TRACE");
  // Only a value starting with '1' turns tracing on; "true" or "yes" do not.
  return value && value[0] == '1';
}

class LumettaHost : public Steinberg::Vst::HostApplication {
 public:
  Steinberg::tresult PLUGIN_API getName(Steinberg::Vst::String128 name) override {
    static constexpr char16_t kName[] = u"Lumetta";
    // The copy includes the terminating zero, eight char16_t units in all.
    std::copy(std::begin(kName), std::end(kName), name);
    return Steinberg::kResultOk;
  }
};

}  // namespace

// The environment is read once, at static initialisation.
bool gVst3Trace = traceRequested();

void vst3Trace(const char* format, ...) {
  if (!gVst3Trace) return;
  char line[512];
  va_list args;
  va_start(args, format);
  // Messages longer than 511 characters are cut off.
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

// The false argument selects the SDK's other text form of the id.
std::string classIdText(const VST3::UID& uid) { return uid.toString(false); }

}  // namespace lm
