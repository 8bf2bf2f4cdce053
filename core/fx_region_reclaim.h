#pragma once
// Reclaiming what killed producers of regions left behind. A producer removes its region and
// semaphores when it replaces or drops them, but one that is killed cannot, and the names
// "/lmfx-<pid>-<serial>", "/lmfx-<pid>-<serial>s" and (a render region's)
// "/lmfx-<pid>-<serial>r" would stay in the system for ever.

#include <cstddef>

namespace lm {

// [any thread] Removes every region and semaphore of that form whose process no longer
// exists; the names of live processes (or of a process this one may not signal), and names
// of any other form, stay. Returns how many names were removed.
size_t reclaimStaleFxNames();

}  // namespace lm
