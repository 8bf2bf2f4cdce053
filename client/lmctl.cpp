// lmctl: talks to lm-plugin-host over its frame protocol from the command line.
//
//   lmctl [--host PATH] send JSON...                  send requests, print replies and events
//   lmctl [--host PATH] scan                          list the installed plugins (JSON)
//   lmctl tone OUT.wav [SECONDS] [CHANNELS]           write a test signal
//   lmctl [--host PATH] render IN.wav OUT.wav ID[@SETTINGS_FILE]...
//                                                     render a file through a chain of plugins
//   lmctl [--host PATH] demo [DIR]                    a live exchange and a real render
//   lmctl [--host PATH] edit ID                       open a plugin's editor until it is closed

#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "client/edit.h"
#include "client/host_client.h"
#include "client/render.h"
#include "client/wav_file.h"

namespace {

using lm::HostClient;
using lm::Json;

struct Context {
  lm::HostOptions host;
};

std::string defaultHostBinary() {
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "lm-plugin-host";
  std::string path(self, size_t(n));
  return path.substr(0, path.rfind('/') + 1) + "lm-plugin-host";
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

// The `scan` mode of the host: progress lines on standard error, the list on standard output.
bool scanPlugins(const Context& context, Json& list) {
  auto host = startHost(context, {"scan"});
  if (!host) return false;
  std::string err;
  list = Json::parse(host->readAll(), err);
  if (host->wait() != 0 || !err.empty()) {
    fail("the scan failed");
    return false;
  }
  return true;
}

int scan(const Context& context) {
  Json list;
  if (!scanPlugins(context, list)) return 1;
  std::printf("%s\n", list.dump().c_str());
  return 0;
}

lm::WavData testSignal(double seconds, uint32_t channels) {
  const uint32_t rate = 48000;
  lm::WavData wav{channels, rate, {}};
  const size_t frames = size_t(seconds * rate);
  wav.samples.resize(frames * channels);
  for (size_t f = 0; f < frames; ++f)
    for (uint32_t c = 0; c < channels; ++c)  // a tone per channel over a little noise
      wav.samples[f * channels + c] =
          0.4f * float(std::sin(2 * M_PI * (220.0 * (c + 1)) * double(f) / rate)) + 0.05f * float(rand() % 2001 - 1000) / 1000.0f;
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

int renderWith(const Context& context, const std::string& inPath, const std::string& outPath,
               const std::vector<lm::RenderInsert>& inserts) {
  lm::WavData input, output;
  std::string error;
  if (!lm::readWav(inPath, input, error)) return fail(error);
  auto host = startHost(context);
  if (!host) return 1;
  int lastPercent = -1;
  lm::RenderOptions options;
  options.progress = [&](double fraction) {
    int percent = int(fraction * 100);
    if (percent / 10 != lastPercent / 10) std::fprintf(stderr, "lmctl: rendering %d%%\n", percent);
    lastPercent = percent;
  };
  if (!lm::renderFile(*host, input, inserts, options, output, error)) return fail(error);
  if (!lm::writeWav(outPath, output, error)) return fail(error);
  printEvents(*host);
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
  return renderWith(context, args[0], args[1], inserts);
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

int demo(const Context& context, const std::vector<std::string>& args) {
  const std::string dir = args.empty() ? "." : args[0];
  auto host = startHost(context);
  if (!host) return 1;
  std::printf("hello -> %s\n", host->request(Json{{"cmd", "hello"}}).dump().c_str());

  Json list;
  if (!scanPlugins(context, list)) return 1;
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
  std::printf("render %s through %s (%s)\n", in.c_str(), name.c_str(), pluginId.c_str());
  if (int status = renderWith(context, in, out, {{pluginId, ""}})) return status;
  lm::WavData rendered;
  if (!lm::readWav(out, rendered, error)) return fail(error);
  std::printf("wrote %s: %u frames, peak %.3f in, %.3f out, rms change %.4f\n", out.c_str(), rendered.frames(),
              peak(signal), peak(rendered), rmsChange(signal, rendered));
  return 0;
}

int edit(const Context& context, const std::vector<std::string>& args) {
  if (args.size() != 1) return fail("edit needs one plugin id");
  auto host = startHost(context);
  if (!host) return 1;
  std::string error;
  auto print = [](const Json& event) { std::printf("event: %s\n", event.dump().c_str()); };
  return lm::editPlugin(*host, args[0], print, error) ? 0 : fail(error);
}

int usage() {
  std::fprintf(stderr,
               "usage: lmctl [--host PATH] send JSON... | scan | tone OUT.wav [SECONDS] [CHANNELS]\n"
               "       | render IN.wav OUT.wav ID[@SETTINGS_FILE]... | demo [DIR] | edit ID\n");
  return 2;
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
  if (command == "scan") return scan(context);
  if (command == "tone") return tone(rest);
  if (command == "render") return render(context, rest);
  if (command == "demo") return demo(context, rest);
  if (command == "edit") return edit(context, rest);
  return usage();
}
