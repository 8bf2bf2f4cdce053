#include "app/cli.h"

#include <csignal>
#include <cstdio>
#include <string_view>
#include <thread>

#include "ara/ara_commands.h"
#include "core/output.h"
#include "scan/scan.h"
#include "server/host_commands.h"
#include "server/server.h"
#include "ui/main_thread.h"
#include "ui/transport_key.h"

namespace lm {
namespace {

// Roles whose subsystems this build does not have say so instead of pretending to work.
int notAvailable(const char* role) {
  redirectStdout();
  std::fprintf(stderr, "%s: not available in this build\n", role);
  return 2;
}

struct Role {
  std::string_view mode;
  int minArgc;  // with fewer arguments the word names no role
  int (*run)(int argc, const char** argv);
};

// Checked in this order; the modes are compared exactly.
const Role kRoles[] = {
    {"audio", 2, [](int, const char**) { return notAvailable("audio"); }},
    {"mix-selftest", 2, [](int, const char**) { return notAvailable("mix-selftest"); }},
    {"ara-read", 6, [](int, const char**) { return notAvailable("ara-read"); }},
    {"scan", 2, [](int, const char**) { return runScanMode(); }},
    {"scan-module", 3, [](int, const char** argv) { return runScanModuleMode(argv[2]); }},
};

}  // namespace

int runCli(int argc, const char** argv) {
  if (argc < 2) return -1;
  for (const Role& role : kRoles) {
    if (argv[1] == role.mode && argc >= role.minArgc) return role.run(argc, argv);
  }
  return -1;
}

void runPluginHost() {
  static CommandRegistry commands;
  registerHostCommands(commands);
  registerScanCommand(commands);
  registerAraCommands(commands);
  // Before any frame is read, so every editor window takes the key.
  setTransportKeyHandler([] { emitEvent(Json{{"event", "transportToggle"}}); });

  // A closed output pipe must show up as a failed write, not a signal.
  std::signal(SIGPIPE, SIG_IGN);
  std::thread([] { serve(commands); }).detach();
  runMainLoop();
}

}  // namespace lm
