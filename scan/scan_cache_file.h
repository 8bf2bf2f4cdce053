#pragma once
// Where a user's scan cache lives (plugins/scan_cache.h), and whether scans keep one.

#include <string>

namespace lm {

// [any thread] lm-plugin-host/scan-cache.json in $XDG_CACHE_HOME, or in ~/.cache when that is
// not set to an absolute path; empty, for no cache, when LM_SCAN_CACHE is "0" or there is no
// home to put it in.
std::string scanCacheFile();

}  // namespace lm
