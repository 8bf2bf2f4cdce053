#include "app/cli.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string_view>
#include <thread>

#include "ara/ara_commands.h"
#include "audio/ara_read.h"
#include "audio/audio_server.h"
#include "audio/mix_selftest.h"
#include "core/output.h"
#include "core/program_version.h"
#include "link/fx_commands.h"
#include "link/render_commands.h"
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
  std::string_view usage;  // after the program's name
  std::string_view description;
};

// `scan`'s one option: load every module anew instead of taking what the scan cache knows.
constexpr std::string_view kRescan = "--rescan";

// Checked in this order; the modes are compared exactly.
const Role kRoles[] = {
    {"audio", 2, [](int, const char**) -> int { runAudioServer(); }, "audio",
     "the audio output server, spoken to the same way"},
    {"mix-selftest", 2, [](int, const char**) { return runMixSelftestMode(); }, "mix-selftest",
     "the mixer's result for the JSON on standard input"},
    {"ara-read", 6, [](int, const char** argv) { return runAraReadMode(argv); }, "ara-read FILE CHANNEL FIRST COUNT",
     "COUNT frames of a WAV file's channel from FIRST, as JSON"},
    {"scan", 2, [](int argc, const char** argv) { return runScanMode(argc > 2 && argv[2] == kRescan); },
     "scan [--rescan]", "the installed plugins as JSON; --rescan loads all anew"},
    {"scan-module", 3, [](int, const char** argv) { return runScanModuleMode(argv[2]); }, "scan-module PATH",
     "the plugins of one module as JSON"},
};

void printUsage(FILE* to) {
  const char* lead = "usage:";  // the first line's
  auto line = [to, &lead](std::string_view usage, std::string_view description) {
    std::fprintf(to, "%-6s lm-plugin-host %-34.*s %.*s\n", lead, int(usage.size()), usage.data(),
                 int(description.size()), description.data());
    lead = "";
  };
  line("[ara]", "the plugin-host server, the default; requests on standard input");
  for (const Role& role : kRoles) line(role.usage, role.description);
  line("--help | --version", "this text, or the program's version");
}

// A word that names no role (or a role without its arguments) starts the server for a program
// that talks to it; typed on a terminal it is a mistake, which would otherwise sit waiting.
int wrongRole(const char* word) {
  std::fprintf(stderr, "lm-plugin-host: %s is not a role, or its arguments are missing\n", word);
  printUsage(stderr);
  return 2;
}

}  // namespace

int runCli(int argc, const char** argv) {
  if (argc < 2) return -1;
  const std::string_view word = argv[1];
  if (word == "--help" || word == "-h") {
    printUsage(stdout);
    return 0;
  }
  if (word == "--version") {
    std::printf("lm-plugin-host %s\n", kProgramVersion);
    return 0;
  }
  for (const Role& role : kRoles) {
    if (word == role.mode && argc >= role.minArgc) return role.run(argc, argv);
  }
  if (word != "ara" && isatty(STDIN_FILENO)) return wrongRole(argv[1]);
  return -1;
}

void runPluginHost() {
  static CommandRegistry commands;
  registerHostCommands(commands);
  registerScanCommand(commands);
  // Shutdown steps run in this order: the ARA session, then the link and the render region,
  // then (the host's own) the plugins.
  registerAraCommands(commands);
  registerFxLinkCommands(commands, gEngine, gEngineMutex);
  registerRenderRegionCommand(commands, gEngine, gEngineMutex);
  // Before any frame is read, so every editor window takes the key.
  setTransportKeyHandler([] { emitEvent(Json{{"event", "transportToggle"}}); });

  // A closed output pipe must show up as a failed write, not a signal.
  std::signal(SIGPIPE, SIG_IGN);
  std::thread([] { serve(commands); }).detach();
  runMainLoop();
}

}  // namespace lm
