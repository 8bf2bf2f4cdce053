#pragma once
// The roles of the one executable, chosen by the first command-line argument.

namespace lm {

// [main thread] Runs the command-line role that argv names (or --help, --version) and returns
// its exit status, or -1 when the process is to become the plugin-host server (no argument,
// "ara", or, when standard input is no terminal, any word that names no role, including a role
// given too few arguments; on a terminal that is an error, 2).
int runCli(int argc, const char** argv);

// [main thread] The plugin-host server: its own commands and every subsystem's, served on the
// server thread while this thread runs the main loop. Never returns.
[[noreturn]] void runPluginHost();

}  // namespace lm
