// lmctl: talks to lm-plugin-host over its frame protocol from the command line.
//
//   lmctl [--host PATH] send JSON...                  send requests, print replies and events
//   lmctl [--host PATH] scan [--json] [--rescan]      list the installed plugins (a table, or JSON);
//                                                     --rescan loads every module anew
//   lmctl tone OUT.wav [SECONDS] [CHANNELS]           write a test signal
//   lmctl [--host PATH] render IN.wav OUT.wav ID[@SETTINGS_FILE]...
//                                                     render a file through a chain of plugins
//   lmctl [--host PATH] demo [DIR]                    a live exchange and a real render
//   lmctl [--host PATH] play FILE [--device NAME] [--fx ID...]
//                                                     play a file through the audio server,
//                                                     and through plugins with --fx
//   lmctl [--host PATH] devices                       list the audio outputs
//   lmctl [--host PATH] edit ID                       open a plugin's editor until it is closed
//   lmctl [--host PATH] ara ID IN.wav OUT.wav [--archive-in FILE] [--archive-out FILE]
//                                                     render a file through an ARA plugin

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "client/ara_render.h"
#include "client/edit.h"
#include "client/host_client.h"
#include "client/play.h"
#include "client/plugin_table.h"
#include "client/render.h"
#include "client/wav_file.h"
#include "core/executable_path.h"

namespace {

using lm::HostClient;
using lm::Json;

struct Context {
  lm::HostOptions host;
};

// lm-plugin-host beside lmctl (in the working folder when lmctl's own path is unknown).
std::string defaultHostBinary() {
  std::string self = lm::executablePath();
  if (self.empty()) return "lm-plugin-host";
  return self.substr(0, self.rfind('/') + 1) + "lm-plugin-host";
}

int fail(const std::string& message) {
  std::fprintf(stderr, "lmctl: %s\n", message.c_str());
  return 1;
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

int send(const Context& context, const std::vector<std::string>& requests) {
  auto host = startHost(context);
  if (!host) return 1;
  int status = 0;
  for (const std::string& text : requests) {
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

int usage() {
  std::fprintf(stderr,
               "usage: lmctl [--host PATH] send JSON... | scan [--json] [--rescan]\n"
               "       | tone OUT.wav [SECONDS] [CHANNELS] | render IN.wav OUT.wav ID[@SETTINGS_FILE]... | demo [DIR]\n"
               "       | play FILE [--device NAME] [--fx ID...] | devices | edit ID\n"
               "       | ara ID IN.wav OUT.wav [--archive-in FILE] [--archive-out FILE]\n");
  return 2;
}

// The server's "scan": {"plugins":[...],"failed":[...]}; with rescan every module is loaded
// anew rather than taken from the scan cache.
bool scanPlugins(HostClient& host, Json& list, bool rescan = false) {
  Json request{{"cmd", "scan"}};
  if (rescan) request.set("rescan", true);
  list = host.request(request);
  if (list.has("error")) {
    fail("the scan failed: " + list["error"].str());
    return false;
  }
  return true;
}

// A table for people; with --json the scan result as the server gives it, for scripts.
int scan(const Context& context, const std::vector<std::string>& args) {
  bool json = false, rescan = false;
  for (const std::string& arg : args) {
    if (arg == "--json")
      json = true;
    else if (arg == "--rescan")
      rescan = true;
    else
      return usage();
  }
  auto host = startHost(context);
  Json list;
  if (!host || !scanPlugins(*host, list, rescan)) return 1;
  std::fputs(json ? (list.dump() + "\n").c_str() : lm::pluginTable(list).c_str(), stdout);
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
      wav.samples[f * channels + c] =
          0.4f * float(std::sin(2 * M_PI * (220.0 * (c + 1)) * double(f) / kSignalRate)) + 0.05f * float(rand() % 2001 - 1000) / 1000.0f;
  return wav;
}

int tone(const std::vector<std::string>& args) {
  if (args.empty()) return fail("tone needs an output file");
  double seconds = args.size() > 1 ? std::atof(args[1].c_str()) : 2.0;
  uint32_t channels = args.size() > 2 ? uint32_t(std::atoi(args[2].c_str())) : 2;
  if (seconds <= 0 || channels < 1 || channels > 32) return fail("tone needs a positive length and 1 to 32 channels");
  std::string error;
  return lm::writeWav(args[0], testSignal(seconds, channels), error) ? 0 : fail(error);
}

bool readSettings(const std::string& path, std::string& state) {
  std::ifstream in(path);
  if (!in) return false;
  state.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  while (!state.empty() && (state.back() == '\n' || state.back() == '\r')) state.pop_back();
  return true;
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

int renderWith(HostClient& host, const std::string& inPath, const std::string& outPath,
               const std::vector<lm::RenderInsert>& inserts) {
  lm::WavData input, output;
  std::string error;
  if (!lm::readWav(inPath, input, error)) return fail(error);
  bool rendered;
  {
    ProgressLine progress("rendering");
    lm::RenderOptions options;
    options.progress = [&](double fraction) { progress.show(fraction); };
    rendered = lm::renderFile(host, input, inserts, options, output, error);
  }
  if (!rendered) return fail(error);
  if (!lm::writeWav(outPath, output, error)) return fail(error);
  printEvents(host);
  return 0;
}

int render(const Context& context, const std::vector<std::string>& args) {
  if (args.size() < 3) return fail("render needs an input file, an output file and at least one plugin id");
  std::vector<lm::RenderInsert> inserts;
  for (size_t i = 2; i < args.size(); ++i) {
    auto [pluginId, settingsPath] = lm::splitInsertArgument(args[i]);
    lm::RenderInsert insert{pluginId, ""};
    if (!settingsPath.empty() && !readSettings(settingsPath, insert.state))
      return fail("cannot read settings " + settingsPath);
    inserts.push_back(insert);
  }
  auto host = startHost(context);
  if (!host) return 1;
  return renderWith(*host, args[0], args[1], inserts);
}

// An ARA session over every channel of IN.wav, rendered offline to OUT.wav; the archive of
// the plugin's edits is restored from --archive-in and stored to --archive-out.
int ara(const Context& context, const std::vector<std::string>& args) {
  if (args.size() < 3) return fail("ara needs a plugin id, an input file and an output file");
  lm::AraRenderRequest request;
  request.pluginId = args[0];
  request.path = args[1];
  std::string archiveOut;
  for (size_t i = 3; i + 1 < args.size(); i += 2) {
    if (args[i] == "--archive-in" && !readSettings(args[i + 1], request.archive))
      return fail("cannot read archive " + args[i + 1]);
    if (args[i] == "--archive-out") archiveOut = args[i + 1];
  }
  auto host = startHost(context);
  if (!host) return 1;
  lm::WavData output;
  std::string archive, restoreError, error;
  bool rendered;
  {
    ProgressLine progress("rendering");
    request.progress = [&](double fraction) { progress.show(fraction); };
    rendered = lm::renderAra(*host, request, output, archive, restoreError, error);
  }
  if (!restoreError.empty()) std::fprintf(stderr, "lmctl: %s\n", restoreError.c_str());
  if (!rendered) return fail(error);
  if (!lm::writeWav(args[2], output, error)) return fail(error);
  if (!archiveOut.empty() && !(std::ofstream(archiveOut) << archive)) return fail("cannot write " + archiveOut);
  printEvents(*host);
  return 0;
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
  for (size_t i = 0; i < n; ++i) sum += double(after.samples[i] - before.samples[i]) * (after.samples[i] - before.samples[i]);
  return n ? std::sqrt(sum / double(n)) : 0;
}

// Lines in a text file; 0 when it cannot be read.
size_t countLines(const std::string& path) {
  std::ifstream in(path);
  return size_t(std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n'));
}

// One server for the whole demo, whose own messages and its plugins' (ZamVerb, made at the
// plugin framework's default 44.1 kHz before the host can name a rate, says its 48 kHz reverb
// presets do not match) go to DIR/host.log rather than between the demo's lines.
// The rendered file through the audio output server: on the default output, or on the null
// backend when no sound server takes it (a machine without one, CI).
int playThroughAudioServer(const Context& context, const std::string& file) {
  std::printf("play %s through the audio output server\n", file.c_str());
  if (lm::runPlay(context.host, {file}) == 0) return 0;
  std::printf("the default output could not play it; playing on the null backend instead\n");
  lm::HostOptions nullOutput = context.host;
  nullOutput.environment.push_back("LM_AUDIO_NULL=1");
  return lm::runPlay(nullOutput, {file});
}

int demo(const Context& context, const std::vector<std::string>& args) {
  const std::string dir = args.empty() ? "." : args[0];
  Context logged = context;
  logged.host.stderrPath = dir + "/host.log";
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

int edit(const Context& context, const std::vector<std::string>& args) {
  if (args.size() != 1) return fail("edit needs one plugin id");
  auto host = startHost(context);
  if (!host) return 1;
  std::string error;
  auto print = [](const Json& event) { std::printf("event: %s\n", event.dump().c_str()); };
  return lm::editPlugin(*host, args[0], print, error) ? 0 : fail(error);
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // keep replies in order with the progress on stderr
  std::vector<std::string> args(argv + 1, argv + argc);
  Context context;
  context.host.binary = defaultHostBinary();
  if (args.size() >= 2 && args[0] == "--host") {
    context.host.binary = args[1];
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.empty()) return usage();
  const std::string command = args[0];
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (command == "send") return send(context, rest);
  if (command == "scan") return scan(context, rest);
  if (command == "tone") return tone(rest);
  if (command == "render") return render(context, rest);
  if (command == "demo") return demo(context, rest);
  if (command == "play") return lm::runPlay(context.host, rest);
  if (command == "devices") return lm::runDevices(context.host);
  if (command == "edit") return edit(context, rest);
  if (command == "ara") return ara(context, rest);
  return usage();
}
