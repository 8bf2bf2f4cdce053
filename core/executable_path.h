#pragma once
// The path of the running executable, resolved: the programs of this project find their
// siblings and themselves through it.

#include <string>

namespace lm {

// Absolute path of this process's executable with every link resolved; empty when the
// system does not tell it. Any thread.
std::string executablePath();

}  // namespace lm
