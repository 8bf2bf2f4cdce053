#pragma once
// How an lmctl command gives up: the reason on standard error, after the program's name.

#include <string>

namespace lm {

// Prints "lmctl: <message>" to standard error; 1, the status a failed command exits with.
// [any thread]
int fail(const std::string& message);

}  // namespace lm
