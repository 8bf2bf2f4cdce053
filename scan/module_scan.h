#pragma once
// One scan over the formats of a registry, the same for every format: their modules found
// where each format keeps them, listed from metadata where a format can, else from the scan
// cache when it knows the module unchanged, else loaded in children, a few at once, the
// costliest first, with progress on the loads. A format supplies only its hooks
// (plugins/plugin_format.h, ScanHooks). Whichever way a module is listed, the result is the
// same, in the same order.

#include <cstddef>
#include <functional>
#include <span>
#include <string>

#include "core/json.h"
#include "plugins/plugin_format.h"
#include "scan/module_child.h"
#include "scan/scan_cache.h"

namespace lm {

// Reports the modules loaded in children: done (the finished ones) counts from 0 with one call
// per module, naming it, then once more with done == total and an empty path. The modules are
// named in the order the scan lists them, whatever order they load in, so the calls are the
// same however many load at once; with several at once, a call comes as soon as done modules
// have finished, and the module it names may be waiting, loading or finished.
using ScanProgress = std::function<void(size_t done, size_t total, const std::string& module)>;

// What a scan is given.
struct ScanContext {
  ScanProgress progress;       // may be empty
  ScanCache* cache = nullptr;  // what modules gave in earlier scans; null: every module is listed anew
  ChildRunner runChild = listInChildProcess;
};

// [control thread] {"failed":[{"error","path"}...],"plugins":[entries...]}: format by format,
// in the order given, first the modules listed from metadata (or the cache standing in for it)
// and the modules that could not be looked into, then the modules listed by loading them,
// each part in the order the modules were found.
Json scanFormats(std::span<const PluginFormat> formats, const ScanContext& context);

}  // namespace lm
