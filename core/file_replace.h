#pragma once
// Replacing a file's contents so that readers only ever see the old contents or the new, whole:
// the new contents go to a temporary file beside it, reach the disk, and are renamed over it.
// A process that ends mid-write leaves the old file (and at worst a stray temporary file);
// of two processes replacing the same file at once, the last rename wins.

#include <string>

namespace lm {

// [any thread] Replaces the file at path with contents, creating its folder (and the folders
// above) when missing. False with error set ("<what failed>: <the system's reason>") when it
// cannot; the file is then as it was.
bool replaceFile(const std::string& path, const std::string& contents, std::string& error);

}  // namespace lm
