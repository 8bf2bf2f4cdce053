#include "scan/module_child.h"

#include <cstdlib>

#include "core/child_process.h"

namespace lm {
namespace {

// How long one module may take to load and list in its child.
constexpr int kScanModuleTimeoutMs = 60000;

// LM_SCAN_TIMEOUT_MS exists for the tests only, so that a module that hangs on purpose does
// not cost them the full minute; the application never sets it.
int scanModuleTimeoutMs() {
  const char* text = std::getenv("LM_SCAN_TIMEOUT_MS");
  int value = text ? std::atoi(text) : 0;
  return value > 0 ? value : kScanModuleTimeoutMs;
}

}  // namespace

ChildListing listInChildProcess(const PluginFormat&, const std::string& module) {
  std::string output;
  std::string errorText;
  RunResult result = runSelf({"scan-module", module}, scanModuleTimeoutMs(), output, errorText);
  if (result != RunResult::kSucceeded)
    return {{kNull, errorText.empty() ? "failed to load" : errorText}, result != RunResult::kNotStarted};
  std::string parseError;
  Json listed = Json::parse(output, parseError);
  if (!listed.isArray()) return {{kNull, "unreadable scan result"}};
  return {{listed, ""}};
}

}  // namespace lm
