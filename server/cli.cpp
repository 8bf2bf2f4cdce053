#include "server/cli.h"

namespace lm {

int runCli(int, const char**) { return -1; }

}  // namespace lm
