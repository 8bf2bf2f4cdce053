#pragma once
// A file's state as the scan cache (scan/scan_cache.h) compares it: its size and modification
// time, so that a file rewritten, grown or touched gives another stamp.

#include <string>

namespace lm {

// [any thread] "<size> <modification time in ns>" of the file at path, links followed, or
// "missing" when its status cannot be read.
std::string fileStamp(const std::string& path);

}  // namespace lm
