#pragma once
// What the scan reads of a VST 3 module's files without loading it: the size of its binary,
// and its stamp for the scan cache (scan/scan_cache.h), a text that changes when the
// module's binary or its bundle folder changes.

#include <cstdint>
#include <string>

namespace lm {

// The library in a bundle that the SDK's Linux loader opens: Contents/<machine>-linux/<bundle
// name>.so, <machine> being this machine's hardware name (uname). Any thread.
std::string vst3BinaryPath(const std::string& modulePath);

// The size of the module's binary in bytes, links followed; 0 when it cannot be read. Any
// thread.
uint64_t vst3BinarySize(const std::string& modulePath);

// The size and modification time (in nanoseconds) of the module's binary and of its bundle
// folder, links followed; a part that cannot be read counts as missing. Any thread.
std::string vst3ModuleStamp(const std::string& modulePath);

}  // namespace lm
