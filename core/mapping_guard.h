#pragma once
// Survival of shared mappings another process can shrink. A file mapped with MAP_SHARED that
// its other user truncates raises SIGBUS on the next touch past the new end, at any moment and
// on any thread; checking the size first can never close that window. A guarded mapping is
// instead repaired from the fault itself: the SIGBUS handler replaces the whole range in place
// with private zero pages (mmap is async-signal-safe), marks the mapping broken and lets the
// faulting access run again on the zeros. Its users poll `mappingBroken` and give the mapping
// up. Faults outside every guarded range go to the handler that was there before (the default
// one ends the process as usual).

#include <cstddef>

namespace lm {

// [control thread] Guards the page-aligned mapping at `begin` of `size` bytes (rounded up to
// whole pages); the first call installs the handler. The guard's number, or -1 when every one
// of the process's guards is taken.
int guardMapping(void* begin, size_t size);

// [any thread] True once a fault replaced the guarded mapping with zero pages.
bool mappingBroken(int guard);

// [control thread] Frees the guard, before the mapping is unmapped; nothing may touch the
// mapping meanwhile.
void unguardMapping(int guard);

}  // namespace lm
