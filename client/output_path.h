#pragma once
// Whether a file lmctl is about to write can be written, asked before the work that makes it.

#include <string>

namespace lm {

// [any thread] Opens the path for writing without truncating it, and removes it again when it
// did not exist: the system's own answer, leaving the disk as it was. False with error set
// ("cannot write <path>: <the system's reason>").
bool canOpenForWriting(const std::string& path, std::string& error);

}  // namespace lm
