#pragma once
// Process-wide pieces of VST 3 hosting: the host context every plugin is initialised with,
// the platform type of editor views, and the "[vst3 trace]" switch.

#include <string>

#include "pluginterfaces/base/funknown.h"
#include "public.sdk/source/vst/utility/uid.h"

namespace lm {

// True when LM_VST3_TRACE starts with "1" at start-up; turns on the "[vst3 trace]" lines.
extern bool gVst3Trace;

// Writes one "[vst3 trace] " line to standard error when gVst3Trace is on.
void vst3Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The host context, a HostApplication named "Lumetta". The first call installs it as the
// SDK's global plugin context. Main thread only.
Steinberg::FUnknown* hostContext();

// The window system type asked of and given to editor views.
const char* vst3PlatformType();

// A class UID as 32 upper-case hexadecimal digits, two per byte in byte order.
std::string classIdText(const VST3::UID& uid);

}  // namespace lm
