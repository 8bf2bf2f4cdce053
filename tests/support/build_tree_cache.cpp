// Linked into every test program: what this program and the processes it starts keep in the
// user's cache folder (the scan cache, when a test scans through lmctl or the server) goes to
// a folder in the build tree instead, before any test runs, so that tests never touch the
// user's own. Tests that look at the cache give their processes a folder of their own.
#include <cstdlib>

namespace {

const bool kCacheInBuildTree = setenv("XDG_CACHE_HOME", LM_TEST_CACHE_HOME, 1) == 0;

}  // namespace
