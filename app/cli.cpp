#include "app/cli.h"

#include <csignal>
#include <string_view>
#include <thread>

#include "ara/ara_commands.h"
#include "audio/ara_read.h"
#include "audio/audio_server.h"
#include "audio/mix_selftest.h"
#include "core/output.h"
#include "link/fx_commands.h"
#include "scan/scan.h"
#include "server/host_commands.h"
#include "server/server.h"
#include "server/server_state.h"
#include "ui/main_thread.h"
#include "ui/transport_key.h"

namespace lm {
namespace {

struct Role {
  std::string_view mode;
  int minArgc;  // with fewer arguments the word names no role
  int (*run)(int argc, const char** argv);
};

// `scan`'s one option: load every module anew instead of taking what the scan cache knows.
constexpr std::string_view kRescan = "--rescan";

// Checked in this order; the modes are compared exactly.
const Role kRoles[] = {
    {"audio", 2, [](int, const char**) -> int { runAudioServer(); }},
    {"mix-selftest", 2, [](int, const char**) { return runMixSelftestMode(); }},
    {"ara-read", 6, [](int, const char** argv) { return runAraReadMode(argv); }},
    {"scan", 2, [](int argc, const char** argv) { return runScanMode(argc > 2 && argv[2] == kRescan); }},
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
  // Shutdown steps run in this order: the ARA session, then the link, then (the host's own)
  // the plugins.
  registerAraCommands(commands);
  registerFxLinkCommands(commands, gEngine, gEngineMutex);
  // Before any frame is read, so every editor window takes the key.
  setTransportKeyHandler([] { emitEvent(Json{{"event", "transportToggle"}}); });

  // A closed output pipe must show up as a failed write, not a signal.
  std::signal(SIGPIPE, SIG_IGN);
  std::thread([] { serve(commands); }).detach();
  runMainLoop();
}

}  // namespace lm
