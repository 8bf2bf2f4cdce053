/*
 * Reports a command failure on standard error and yields exit status 1.
 */
#include "client/failure.h"

#include <cstdio>

namespace lm {

int fail(const std::string& message) {
  std::fprintf(stderr, "lmctl: %s\n", message.c_str());
  return 1;
}

}  // namespace lm
