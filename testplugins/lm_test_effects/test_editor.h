#pragma once
// The X11 editor view of the Editor classes (see test_effects.h).

#include <string>

#include "pluginterfaces/gui/iplugview.h"

namespace lmtest {

// A new view, its one reference the caller's. The keys it receives are added to keyLog, which
// must outlive it.
Steinberg::IPlugView* createTestEditor(bool resizable, std::string& keyLog);

}  // namespace lmtest
