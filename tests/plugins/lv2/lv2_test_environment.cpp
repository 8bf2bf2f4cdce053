// Linked into the test programs that host LV2 plugins or start servers that do (the servers
// inherit it): before any test runs, the LV2 path is our test bundle's folder and the folder
// Debian installs LV2 plugins in (never the user's ~/.lv2), and the user's data folder, where
// LV2 plugins' files go, is a folder in the build tree.
#include <cstdlib>

namespace {

const bool kLv2Environment = setenv("LV2_PATH", LM_TEST_LV2_DIR ":/usr/lib/lv2", 1) == 0 &&
                             setenv("XDG_DATA_HOME", LM_TEST_DATA_HOME, 1) == 0;

}  // namespace
