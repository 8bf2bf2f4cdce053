// lmctl: talks to lm-plugin-host over its frame protocol from the command line. Its commands
// and options are kCommands below (`lmctl --help` prints them).

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "client/ara_render.h"
#include "client/command_line.h"
#include "client/edit.h"
#include "client/failure.h"
#include "client/host_client.h"
#include "client/output_path.h"
#include "client/play.h"
#include "client/plugin_table.h"
#include "client/render.h"
#include "client/wav_file.h"
#include "core/child_process.h"
#include "core/executable_path.h"
#include "core/file_replace.h"
#include "core/program_version.h"

namespace {

using lm::fail;
using lm::HostClient;
using lm::Json;
using lm::OptionSpec;
using lm::ParsedArguments;

struct Context {
  lm::HostOptions host;
};

struct Command {
  const char* name;
  const char* synopsis;     // after "lmctl "
  const char* description;  // one line
  std::vector<OptionSpec> options;
  size_t leastPositional;
  size_t mostPositional;
  int (*run)(const Context& context, const ParsedArguments& args);
};

constexpr size_t kAny = size_t(-1);
constexpr int kUsageStatus = 2;

// lm-plugin-host beside lmctl (in the working folder when lmctl's own path is unknown).
std::string defaultHostBinary() {
  std::string self = lm::executablePath();
  if (self.empty()) return "lm-plugin-host";
  return self.substr(0, self.rfind('/') + 1) + "lm-plugin-host";
}

std::unique_ptr<HostClient> startHost(const Context& context, std::vector<std::string> arguments = {}) {
  lm::HostOptions options = context.host;
  options.arguments = std::move(arguments);
  std::string error;
  auto host = HostClient::start(options, error);
  if (!host) fail(error);
  return host;
}

void printEvents(HostClient& host) {
  for (const Json& event : host.events()) std::printf("event: %s\n", event.dump().c_str());
  host.events().clear();
}

int send(const Context& context, const ParsedArguments& args) {
  auto host = startHost(context);
  if (!host) return 1;
  int status = 0;
  for (const std::string& text : args.positional) {
    std::string err;
    Json request = Json::parse(text, err);
    if (!err.empty()) return fail("not JSON (" + err + "): " + text);
    Json answer = host->request(request);
    std::printf("%s\n", answer.dump().c_str());
    printEvents(*host);
    if (answer.has("error")) status = 1;
  }
  return status;
}

// The server's "scan": {"plugins":[...],"failed":[...]}.
bool scanPlugins(HostClient& host, Json& list) {
  list = host.request(Json{{"cmd", "scan"}});
  if (list.has("error")) {
    fail("the scan failed: " + list["error"].str());
    return false;
  }
  return true;
}

// A plugin id names its format before a colon ("vst3:/usr/lib/vst3/ZamComp.vst3|…"); a word
// without one is a plugin's name typed where its id belongs. The error then names the ids of
// the scanned plugins called so.
bool isPluginId(const std::string& text) { return text.find(':') != std::string::npos; }

std::string lowered(std::string text) {
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

int notAnId(const Context& context, const std::string& word) {
  std::string message = word + " is not a plugin id: give the id as `lmctl scan` lists it (its last column)";
  auto host = startHost(context);
  Json list;
  if (host && scanPlugins(*host, list))
    for (const Json& entry : list["plugins"].array())
      if (lowered(entry["name"].str()) == lowered(word)) message += "; " + word + " is " + entry["id"].str();
  return fail(message);
}

// The first argument that is not a plugin id, answered as notAnId does; 0 when all are ids.
int checkIds(const Context& context, const std::vector<std::string>& ids) {
  for (const std::string& id : ids)
    if (!isPluginId(id)) return notAnId(context, id);
  return 0;
}

// The demo's plugin, ZamVerb, holds reverb presets sampled at 48 kHz, so its test signal (and
// every tone) is made at that rate.
constexpr uint32_t kSignalRate = 48000;

lm::WavData testSignal(double seconds, uint32_t channels) {
  lm::WavData wav{channels, kSignalRate, {}};
  const size_t frames = size_t(seconds * kSignalRate);
  wav.samples.resize(frames * channels);
  for (size_t f = 0; f < frames; ++f)
    for (uint32_t c = 0; c < channels; ++c)  // a tone per channel over a little noise
      wav.samples[f * channels + c] = 0.4f * float(std::sin(2 * M_PI * (220.0 * (c + 1)) * double(f) / kSignalRate)) +
                                      0.05f * float(rand() % 2001 - 1000) / 1000.0f;
  return wav;
}

// A whole positive number or a positive decimal, all of the text; false otherwise.
bool positiveNumber(const std::string& text, double& value) {
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return !text.empty() && end && *end == '\0' && std::isfinite(value) && value > 0;
}

int tone(const Context&, const ParsedArguments& args) {
  const std::vector<std::string>& p = args.positional;
  double seconds = 2, channels = 2;
  if ((p.size() > 1 && !positiveNumber(p[1], seconds)) || (p.size() > 2 && !positiveNumber(p[2], channels)) ||
      channels > 32 || channels != std::floor(channels))
    return fail("tone needs a positive length in seconds and 1 to 32 channels");
  std::string error;
  if (!lm::canWriteAudio(p[0], uint32_t(channels), kSignalRate, error)) return fail(error);
  return lm::writeWav(p[0], testSignal(seconds, uint32_t(channels)), error) ? 0 : fail(error);
}

bool readSettings(const std::string& path, std::string& state) {
  std::ifstream in(path);
  if (!in) return false;
  state.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  while (!state.empty() && (state.back() == '\n' || state.back() == '\r')) state.pop_back();
  return in.good() || in.eof();
}

// How far a long task has come, on standard error: on a terminal one line rewritten in place;
// otherwise a plain line at every tenth, which reads well in a log.
class ProgressLine {
 public:
  explicit ProgressLine(std::string task) : task_(std::move(task)), terminal_(isatty(STDERR_FILENO) == 1) {}
  ~ProgressLine() {
    if (terminal_ && lastPercent_ >= 0) std::fputc('\n', stderr);
  }

  void show(double fraction) {
    const int percent = int(fraction * 100);
    if (terminal_ ? percent != lastPercent_ : percent / 10 != lastPercent_ / 10)
      std::fprintf(stderr, terminal_ ? "\rlmctl: %s %d%%" : "lmctl: %s %d%%\n", task_.c_str(), percent);
    lastPercent_ = percent;
  }

 private:
  std::string task_;
  bool terminal_;
  int lastPercent_ = -1;
};

// The fraction of the last "PROGRESS done/total path" line of the scan mode's standard error;
// negative before the first (a scan the cache serves has none).
double scanProgress(const std::string& errors) {
  const size_t at = errors.rfind("PROGRESS ");
  unsigned long done = 0, total = 0;
  if (at == std::string::npos || std::sscanf(errors.c_str() + at, "PROGRESS %lu/%lu", &done, &total) != 2 ||
      total == 0)
    return -1;
  return double(done) / double(total);
}

// The server's executable in its scan mode, whose progress lines drive the progress line while
// a module loads (one that hangs takes up to a minute); its output is the scan result: a table
// for people, or with --json as it is, for scripts.
int scan(const Context& context, const ParsedArguments& args) {
  std::vector<std::string> argv{context.host.binary, "scan"};
  if (args.has("--rescan")) argv.push_back("--rescan");
  std::string error;
  auto child = lm::ChildProcess::spawn(argv, error);
  if (!child) return fail(error);
  std::string output;
  {
    ProgressLine progress("scanning");
    std::atomic<bool> ended{false};
    std::thread reader([&] {
      char buffer[65536];
      for (ssize_t n; (n = child->readOut(buffer, sizeof buffer)) > 0;) output.append(buffer, size_t(n));
      ended = true;
    });
    auto showProgress = [&] {
      if (const double fraction = scanProgress(child->stderrTail()); fraction >= 0) progress.show(fraction);
    };
    while (!ended) {
      showProgress();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));  // a person's refresh rate
    }
    reader.join();
    showProgress();  // where it ended, however quickly
  }
  std::string parseError;
  const Json list = Json::parse(output, parseError);
  if (child->wait() != 0 || !parseError.empty() || !list.isObject())
    return fail("the scan failed: " + child->stderrTail());
  std::fputs(args.has("--json") ? (list.dump() + "\n").c_str() : lm::pluginTable(list).c_str(), stdout);
  return 0;
}

// A render goes through shared memory unless --pipe asks for the pipe; where the shared
// memory cannot be set up, the pipe serves all the same, said in one line.
void sayPipeInstead(const std::string& reason) {
  std::fprintf(stderr, "lmctl: rendering through the pipe, as shared memory could not be set up: %s\n",
               reason.c_str());
}

// The input is read and the output checked before the server is asked for anything, so a
// mistake costs no render.
int renderWith(HostClient& host, const std::string& inPath, const std::string& outPath,
               const std::vector<lm::RenderInsert>& inserts, bool pipe = false) {
  lm::WavData input, output;
  std::string error;
  if (!lm::readWav(inPath, input, error)) return fail(error);
  if (!lm::canWriteAudio(outPath, input.channels, input.sampleRate, error)) return fail(error);
  bool rendered;
  {
    ProgressLine progress("rendering");
    lm::RenderOptions options;
    options.pipe = pipe;
    options.fellBack = [](const std::string& reason) { sayPipeInstead(reason); };
    options.progress = [&](double fraction) { progress.show(fraction); };
    rendered = lm::renderFile(host, input, inserts, options, output, error);
  }
  if (!rendered) return fail(error);
  if (!lm::writeWav(outPath, output, error)) return fail(error);
  printEvents(host);
  return 0;
}

int render(const Context& context, const ParsedArguments& args) {
  const std::vector<std::string>& p = args.positional;
  std::vector<lm::RenderInsert> inserts;
  std::vector<std::string> ids;
  for (size_t i = 2; i < p.size(); ++i) {
    auto [pluginId, settingsPath] = lm::splitInsertArgument(p[i]);
    lm::RenderInsert insert{pluginId, ""};
    if (!settingsPath.empty() && !readSettings(settingsPath, insert.state))
      return fail("cannot read settings " + settingsPath + ": " + std::strerror(errno));
    inserts.push_back(insert);
    ids.push_back(pluginId);
  }
  if (int status = checkIds(context, ids)) return status;
  std::string error;
  if (isPluginId(p[1]) && !lm::canWriteAudio(p[1], 0, 0, error))
    return fail("render needs an output file before the plugin ids: " + p[1] + " is a plugin id");
  if (!lm::canWriteAudio(p[1], 0, 0, error)) return fail(error);
  auto host = startHost(context);
  if (!host) return 1;
  return renderWith(*host, p[0], p[1], inserts, args.has("--pipe"));
}

// An ARA session over every channel of IN.wav, rendered offline to OUT (through shared memory
// unless --pipe); the archive of the plugin's edits is restored from --archive-in and stored to
// --archive-out. A restore that
// fails renders without the edits and exits 1: the user's work is not in the output.
int ara(const Context& context, const ParsedArguments& args) {
  const std::vector<std::string>& p = args.positional;
  if (int status = checkIds(context, {p[0]})) return status;
  lm::AraRenderRequest request;
  request.pluginId = p[0];
  request.path = p[1];
  const std::string archiveIn = args.value("--archive-in"), archiveOut = args.value("--archive-out");
  if (!archiveIn.empty() && !readSettings(archiveIn, request.archive))
    return fail("cannot read archive " + archiveIn + ": " + std::strerror(errno));
  std::string error;
  if (!lm::canWriteAudio(p[2], 0, 0, error)) return fail(error);
  if (!archiveOut.empty() && !lm::canOpenForWriting(archiveOut, error)) return fail(error);
  auto host = startHost(context);
  if (!host) return 1;
  lm::WavData output;
  std::string archive, restoreError;
  bool rendered;
  {
    ProgressLine progress("rendering");
    request.pipe = args.has("--pipe");
    request.fellBack = [](const std::string& reason) { sayPipeInstead(reason); };
    request.progress = [&](double fraction) { progress.show(fraction); };
    rendered = lm::renderAra(*host, request, output, archive, restoreError, error);
  }
  if (!restoreError.empty()) fail(restoreError);
  if (!rendered) return fail(error);
  if (!lm::writeWav(p[2], output, error)) return fail(error);
  if (!archiveOut.empty() && !lm::replaceFile(archiveOut, archive, error)) return fail(error);
  printEvents(*host);
  return restoreError.empty() ? 0 : 1;
}

float peak(const lm::WavData& wav) {
  float p = 0;
  for (float s : wav.samples) p = std::max(p, std::fabs(s));
  return p;
}

// Root mean square of the difference: how much the plugin changed the signal.
double rmsChange(const lm::WavData& before, const lm::WavData& after) {
  double sum = 0;
  size_t n = std::min(before.samples.size(), after.samples.size());
  for (size_t i = 0; i < n; ++i)
    sum += double(after.samples[i] - before.samples[i]) * (after.samples[i] - before.samples[i]);
  return n ? std::sqrt(sum / double(n)) : 0;
}

// Lines in a text file (a last line without a line feed counts); 0 when it cannot be read.
size_t countLines(const std::string& path) {
  std::ifstream in(path);
  size_t lines = 0;
  for (std::string line; std::getline(in, line);) ++lines;
  return lines;
}

// The rendered file through the audio output server: on the default output, or on the null
// backend when no sound server takes it (a machine without one, CI).
int playThroughAudioServer(const Context& context, const std::string& file) {
  std::printf("play %s through the audio output server\n", file.c_str());
  if (lm::runPlay(context.host, {file, "", {}}) == 0) return 0;
  std::printf("the default output could not play it; playing on the null backend instead\n");
  lm::HostOptions nullOutput = context.host;
  nullOutput.environment.push_back("LM_AUDIO_NULL=1");
  return lm::runPlay(nullOutput, {file, "", {}});
}

// One server for the whole demo, whose own messages and its plugins' (ZamVerb, made at the
// plugin framework's default 44.1 kHz before the host can name a rate, says its 48 kHz reverb
// presets do not match) go to DIR/host.log rather than between the demo's lines.
int demo(const Context& context, const ParsedArguments& args) {
  const std::string dir = args.positional.empty() ? "." : args.positional[0];
  std::error_code made;
  std::filesystem::create_directories(dir, made);
  if (made) return fail("cannot make " + dir + ": " + made.message());
  Context logged = context;
  logged.host.stderrPath = dir + "/host.log";
  std::ofstream(logged.host.stderrPath, std::ios::trunc);  // this run's messages only
  auto host = startHost(logged);
  if (!host) return 1;
  std::printf("hello -> %s\n", host->request(Json{{"cmd", "hello"}}).dump().c_str());

  Json list;
  if (!scanPlugins(*host, list)) return 1;
  std::printf("scan -> %zu plugins, %zu failed\n", list["plugins"].array().size(), list["failed"].array().size());
  std::string pluginId, name;
  for (const Json& entry : list["plugins"].array()) {
    if (pluginId.empty() || entry["name"].str() == "ZamVerb") {
      pluginId = entry["id"].str();
      name = entry["name"].str();
    }
  }
  if (pluginId.empty()) return fail("no installed plugin to render through");

  const std::string in = dir + "/demo-input.wav", out = dir + "/demo-rendered.wav";
  std::string error;
  lm::WavData signal = testSignal(3.0, 2);
  if (!lm::writeWav(in, signal, error)) return fail(error);
  std::printf("render %s (%u Hz) through %s (%s)\n", in.c_str(), signal.sampleRate, name.c_str(), pluginId.c_str());
  if (int status = renderWith(*host, in, out, {{pluginId, ""}})) return status;
  lm::WavData rendered;
  if (!lm::readWav(out, rendered, error)) return fail(error);
  std::printf("wrote %s: %u frames, peak %.3f in, %.3f out, rms change %.4f\n", out.c_str(), rendered.frames(),
              peak(signal), peak(rendered), rmsChange(signal, rendered));
  std::printf("server and plugin messages: %zu lines in %s\n", countLines(logged.host.stderrPath),
              logged.host.stderrPath.c_str());
  return playThroughAudioServer(context, out);
}

int play(const Context& context, const ParsedArguments& args) {
  lm::PlayRequest request{args.positional[0], args.value("--device"), {}};
  if (args.has("--fx")) {
    const std::vector<std::string>& ids = args.options.at("--fx");
    if (int status = checkIds(context, ids)) return status;
    for (const std::string& id : ids) request.inserts.push_back({id, ""});
  }
  return lm::runPlay(context.host, request);
}

int devices(const Context& context, const ParsedArguments&) { return lm::runDevices(context.host); }

// The editor until its window closes; with --load the settings are restored first, with
// --save they are written once it closed (a file that `render ID@FILE` takes).
int edit(const Context& context, const ParsedArguments& args) {
  const std::string& pluginId = args.positional[0];
  if (int status = checkIds(context, {pluginId})) return status;
  // Without one the server can show no window and would report it closed at once.
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return fail("edit needs an X display to show the editor on: DISPLAY is not set");
  lm::RenderInsert insert{pluginId, ""};
  const std::string load = args.value("--load"), save = args.value("--save");
  if (!load.empty() && !readSettings(load, insert.state))
    return fail("cannot read settings " + load + ": " + std::strerror(errno));
  std::string error;
  // Checked before the editor opens, so what the user sets there is not lost at the end.
  if (!save.empty() && !lm::canOpenForWriting(save, error)) return fail(error);
  auto host = startHost(context);
  if (!host) return 1;
  auto print = [](const Json& event) { std::printf("event: %s\n", event.dump().c_str()); };
  std::string state;
  if (!lm::editPlugin(*host, insert, print, state, error)) return fail(error);
  if (!save.empty() && !lm::replaceFile(save, state + "\n", error)) return fail(error);
  return 0;
}

const Command kCommands[] = {
    {"send", "send JSON...", "send requests to the plugin-host server, print its replies and events", {}, 1, kAny,
     send},
    {"scan", "scan [--json] [--rescan]", "list the installed plugins and their ids (a table, or the server's JSON)",
     {{"--json"}, {"--rescan"}}, 0, 0, scan},
    {"tone", "tone OUT [SECONDS] [CHANNELS]", "write a test signal (2 s, 2 channels, 48 kHz by default)", {}, 1, 3,
     tone},
    {"render", "render IN OUT ID[@SETTINGS_FILE]... [--pipe]",
     "render a file through a chain of plugins (--pipe: blocks through the pipe, not shared memory)", {{"--pipe"}}, 3,
     kAny, render},
    {"edit", "edit ID [--load FILE] [--save FILE]",
     "show a plugin's editor until it is closed; --save writes its settings then",
     {{"--load", OptionSpec::kOne, "file"}, {"--save", OptionSpec::kOne, "file"}}, 1, 1, edit},
    {"play", "play FILE [--device NAME] [--fx ID...]", "play a file through the audio server (and plugins)",
     {{"--device", OptionSpec::kOne, "name"}, {"--fx", OptionSpec::kList, "plugin id"}}, 1, 1, play},
    {"devices", "devices", "list the audio outputs, the default marked with *", {}, 0, 0, devices},
    {"ara", "ara ID IN.wav OUT [--archive-in FILE] [--archive-out FILE] [--pipe]",
     "render a file through an ARA plugin (--pipe: blocks through the pipe, not shared memory)",
     {{"--archive-in", OptionSpec::kOne, "file"}, {"--archive-out", OptionSpec::kOne, "file"}, {"--pipe"}}, 3, 3, ara},
    {"demo", "demo [DIR]", "a live exchange and a real render, its files in DIR", {}, 0, 1, demo},
};

void printUsage(FILE* to) {
  std::fprintf(to, "usage: lmctl [--host PATH] COMMAND [ARGUMENTS]\n       lmctl --help | --version\n\n");
  constexpr int kColumn = 40;  // a longer synopsis has its description on the next line
  for (const Command& command : kCommands) {
    if (std::strlen(command.synopsis) > size_t(kColumn))
      std::fprintf(to, "  %s\n  %-*s %s\n", command.synopsis, kColumn, "", command.description);
    else
      std::fprintf(to, "  %-*s %s\n", kColumn, command.synopsis, command.description);
  }
  std::fprintf(to, "\nOUT's extension names its format (%s);\n32-bit float unless the format has none.\n",
               lm::writableExtensions().c_str());
}

int usageMistake(const Command& command, const std::string& message) {
  std::fprintf(stderr, "lmctl: %s\nusage: lmctl %s\n", message.c_str(), command.synopsis);
  return kUsageStatus;
}

// What the servers and their plugins print (a plugin's own chatter, the sound system's
// library) goes to a log of this run, not between lmctl's lines; lmctl names it when it holds
// anything and removes it otherwise.
std::string serverLogPath() {
  const char* folder = std::getenv("TMPDIR");
  return std::string(folder && *folder ? folder : "/tmp") + "/lmctl-" + std::to_string(getpid()) + ".log";
}

void reportServerLog(const std::string& path) {
  const size_t lines = countLines(path);
  if (lines == 0) {
    unlink(path.c_str());
    return;
  }
  std::fprintf(stderr, "lmctl: the servers and plugins wrote %zu line%s to %s\n", lines, lines == 1 ? "" : "s",
               path.c_str());
}

int runCommand(const Command& command, Context context, const std::vector<std::string>& rest) {
  ParsedArguments args;
  std::string error;
  if (!lm::parseArguments(rest, command.options, args, error)) return usageMistake(command, error);
  const size_t count = args.positional.size();
  if (count < command.leastPositional)
    return usageMistake(command, std::string(command.name) + " needs more arguments");
  if (count > command.mostPositional)
    return usageMistake(command, "too many arguments, from " + args.positional[command.mostPositional]);
  context.host.stderrPath = serverLogPath();
  context.host.stderrAppend = true;
  std::ofstream(context.host.stderrPath, std::ios::trunc);
  const int status = command.run(context, args);
  reportServerLog(context.host.stderrPath);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // keep replies in order with the progress on stderr
  std::vector<std::string> args(argv + 1, argv + argc);
  Context context;
  context.host.binary = defaultHostBinary();
  if (!args.empty() && args[0] == "--host") {
    if (args.size() < 2) {
      fail("--host needs a value");
      return kUsageStatus;
    }
    context.host.binary = args[1];
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.empty()) {
    printUsage(stderr);
    return kUsageStatus;
  }
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    printUsage(stdout);
    return 0;
  }
  if (args[0] == "--version") {
    std::printf("lmctl %s\n", lm::kProgramVersion);
    return 0;
  }
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  for (const Command& command : kCommands)
    if (args[0] == command.name) return runCommand(command, context, rest);
  std::fprintf(stderr, "lmctl: unknown command %s (lmctl --help lists them)\n", args[0].c_str());
  return kUsageStatus;
}
