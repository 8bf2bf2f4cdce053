#pragma once

namespace lm {

// Runs a command-line mode and returns its exit status, or -1 when the process is to become
// the plugin-host server.
int runCli(int argc, const char** argv);

}  // namespace lm
