#pragma once
// The version of this program, the project's version in CMake: what a file this program keeps
// between runs (the scan cache) records, so that another version does not take it for its own.

namespace lm {

extern const char* const kProgramVersion;

}  // namespace lm
