#include "client/play.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "client/chain_setup.h"
#include "client/failure.h"
#include "core/child_process.h"
#include "core/request_fields.h"

namespace lm {
namespace {

constexpr uint32_t kBufferFrames = 1024;
constexpr int kMeterWidth = 24;
constexpr double kMeterFloorDb = -60;

// The first executable `name` on PATH; "" when there is none.
std::string findProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "/usr/bin:/bin";
  for (size_t start = 0; start <= folders.size();) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    const std::string candidate = folders.substr(start, end - start) + "/" + name;
    if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

// What sox says about the file: its channel count and length in seconds.
bool probe(const std::string& sox, const std::string& file, uint32_t& channels, double& seconds, std::string& error) {
  std::string out, err;
  if (!runProgram(sox, {"--i", "-c", file}, 30000, out, err)) {
    error = "cannot read " + file + ": " + err;
    return false;
  }
  channels = uint32_t(std::atoi(out.c_str()));
  out.clear();
  seconds = runProgram(sox, {"--i", "-D", file}, 30000, out, err) ? std::atof(out.c_str()) : 0;
  if (channels < 1 || channels > 128) {
    error = "cannot play " + file + ": it has " + std::to_string(channels) + " channels";
    return false;
  }
  return true;
}

// Mono in the centre at equal power; stereo as it is; more channels alternately left and right.
Json mixerFor(uint32_t channels) {
  Json gains = Json::makeArray(), left = Json::makeArray(), right = Json::makeArray();
  for (uint32_t c = 0; c < channels; ++c) {
    gains.push(1);
    left.push(channels == 1 ? std::sqrt(0.5) : c % 2 == 0 ? 1.0 : 0.0);
    right.push(channels == 1 ? std::sqrt(0.5) : c % 2 == 1 ? 1.0 : 0.0);
  }
  return Json{{"cmd", "mixer"}, {"gains", gains}, {"panL", left}, {"panR", right}};
}

std::string timeText(double seconds) {
  const int tenths = int(std::max(0.0, seconds) * 10 + 0.5);
  char text[32];
  std::snprintf(text, sizeof text, "%d:%02d.%d", tenths / 600, tenths / 10 % 60, tenths % 10);
  return text;
}

std::string meterText(double peak) {
  const double db = peak > 0 ? 20 * std::log10(peak) : kMeterFloorDb;
  const int filled = int(std::clamp((db - kMeterFloorDb) / -kMeterFloorDb, 0.0, 1.0) * kMeterWidth + 0.5);
  char level[16];
  std::snprintf(level, sizeof level, "%6.1f dB", std::max(db, kMeterFloorDb));
  return std::string(size_t(filled), '#') + std::string(size_t(kMeterWidth - filled), '-') + level;
}

// The position line: on a terminal one line rewritten in place, elsewhere a line a second.
// `extra` follows the meters.
class PositionLine {
 public:
  explicit PositionLine(double length) : length_(length), terminal_(isatty(STDOUT_FILENO)) {}

  void show(double position, double left, double right, const std::string& extra) {
    if (!terminal_ && int(position) == lastSecond_) return;
    lastSecond_ = int(position);
    const std::string text = timeText(position) + " / " + timeText(length_) + "  L " + meterText(left) + "  R " +
                             meterText(right) + extra;
    std::printf(terminal_ ? "\r%s\x1b[K" : "%s\n", text.c_str());
    std::fflush(stdout);
  }
  void finish() {
    if (terminal_) std::printf("\n");
  }

 private:
  double length_;
  bool terminal_;
  int lastSecond_ = -1;
};

// What the live line says about the FX link: the latency the stream is aligned to, a
// host latency that has moved since, the xruns (late blocks among them), or the stall.
struct FxState {
  bool linked = false;
  bool stalled = false;
  double latency = 0;
  double hostLatency = -1;  // from "fxLatency": the host's latency now, when it differs
  double xruns = 0;

  std::string text() const {
    if (!linked) return "";
    if (stalled) return "  FX stalled, " + count(xruns) + " xruns";
    std::string text = "  FX latency " + count(latency) + " frames";
    if (hostLatency >= 0) text += " (now " + count(hostLatency) + ")";
    return text + ", " + count(xruns) + " xruns";
  }
  static std::string count(double value) { return std::to_string(uint64_t(value)); }
};

// The plugin-host server for `play --fx`: the audio server's region created, the plugins
// prepared for the file and the region's block (the most frames of a plugin call), the chain
// set (per channel when a plugin cannot take the channels linked) and the region attached.
// False with error set.
bool linkPlugins(HostClient& audio, HostClient& plugins, const std::vector<RenderInsert>& inserts, double rate,
                 uint32_t channels, std::string& error) {
  const Json region = audio.request(Json{{"cmd", "fxCreate"}, {"channels", channels}});
  if (region.has("error")) {
    error = region["error"].str();
    return false;
  }
  const uint32_t blockFrames = uintField(region["blockFrames"], 0);
  if (blockFrames == 0) {
    error = "the audio server's region has no block size";
    return false;
  }
  uint32_t latency = 0;
  if (!setUpChains(plugins, ChainFormat{rate, channels, blockFrames, false}, inserts, latency, error)) return false;
  const Json attached = plugins.request(Json{{"cmd", "attachShm"}, {"name", region["name"]}, {"sampleRate", rate}});
  if (attached.has("error")) {
    error = attached["error"].str();
    return false;
  }
  return true;
}

// Closing a server's input ends it in order, removing its shared region and semaphore; the
// audio server goes first, so the plugins' server is no longer driven when it ends.
struct EndedThroughInput {
  HostClient& audio;
  std::unique_ptr<HostClient>& plugins;
  ~EndedThroughInput() {
    audio.closeAndWait();
    if (plugins) plugins->closeAndWait();
  }
};

const char kNullBackendHint[] = " (LM_AUDIO_NULL=1 plays on the null backend, without a device)";

}  // namespace

int runPlay(const HostOptions& hostOptions, const PlayRequest& request) {
  const std::string& file = request.file;
  const std::string& device = request.device;
  const std::vector<RenderInsert>& inserts = request.inserts;
  const std::string sox = findProgram("sox");
  if (sox.empty()) return fail("play needs sox as its decoder: install the sox package");
  uint32_t channels = 0;
  double seconds = 0;
  std::string error;
  if (!probe(sox, file, channels, seconds, error)) return fail(error);

  HostOptions options = hostOptions;
  options.arguments = {"audio"};
  auto host = HostClient::start(options, error);
  if (!host) return fail(error);
  std::unique_ptr<HostClient> plugins;  // lives as long as the stream
  const EndedThroughInput ended{*host, plugins};
  const Json output = host->request(Json{{"cmd", "openDevice"}, {"name", device}, {"bufferFrames", kBufferFrames}});
  if (output.has("error")) return fail(output["error"].str() + kNullBackendHint);
  if (!device.empty() && output["name"].str() != device)
    std::fprintf(stderr, "lmctl: no output is called %s; playing on the default\n", device.c_str());
  const std::string rate = std::to_string(int(output["sampleRate"].numVal));
  FxState fx;
  if (!inserts.empty()) {
    HostOptions pluginOptions = hostOptions;
    pluginOptions.arguments = {};
    plugins = HostClient::start(pluginOptions, error);
    if (!plugins || !linkPlugins(*host, *plugins, inserts, output["sampleRate"].numVal, channels, error))
      return fail(error);
    fx.linked = true;
  }
  const std::string through = !fx.linked          ? ""
                              : inserts.size() == 1 ? " through 1 plugin"
                                                    : " through " + std::to_string(inserts.size()) + " plugins";
  std::printf("playing %s (%u channel%s) on %s (%s, %s Hz)%s\n", file.c_str(), channels, channels == 1 ? "" : "s",
              output["name"].str().c_str(), output["backend"].str().c_str(), rate.c_str(), through.c_str());
  host->request(mixerFor(channels));
  Json decoder = Json::makeArray();
  for (const std::string& arg : {sox, std::string("-V1"), file, std::string("-t"), std::string("f32"), std::string("-r"),
                                 rate, std::string("-c"), std::to_string(channels), std::string("-")})
    decoder.push(arg);
  const Json started =
      host->request(Json{{"cmd", "play"}, {"argv", decoder}, {"channels", channels}, {"gen", 1}, {"fx", fx.linked}});
  if (started.has("error")) return fail(started["error"].str());

  PositionLine line(seconds);
  double primedClock = -1, left = 0, right = 0;
  for (Frame frame; host->readNext(frame);) {
    if (frame.kind != kFrameEvent) continue;
    std::string parseError;
    const Json event = Json::parse(std::string(frame.payload.begin(), frame.payload.end()), parseError);
    const std::string name = event["event"].str();
    if (name == "primed") primedClock = event["clock"].numVal;
    if (name == "fxStalled") fx.stalled = true;
    if (name == "fxLatency") fx.hostLatency = event["latency"].numVal;
    if (name == "status") {
      fx.latency = event["fxLatency"].numVal;
      fx.xruns = event["xruns"].numVal;
    }
    if (name == "status" && primedClock >= 0) {
      if (event.has("meters")) {
        left = event["meters"]["out"].array()[0].numVal;
        right = event["meters"]["out"].array()[1].numVal;
      }
      line.show(event["clock"].numVal - primedClock, left, right, fx.text());
    }
    if (name == "device" && event["state"].str() == "stopped") {
      line.finish();
      return fail("the output stopped");
    }
    if (name == "ended") {
      line.finish();
      const int code = int(event["code"].numVal);
      if (code == 0) return 0;
      return fail("the decoder failed (" + std::to_string(code) + "): " + event["stderr"].str());
    }
  }
  line.finish();
  return fail("the audio server ended");
}

int runDevices(const HostOptions& hostOptions) {
  HostOptions options = hostOptions;
  options.arguments = {"audio"};
  std::string error;
  auto host = HostClient::start(options, error);
  if (!host) return fail(error);
  const Json reply = host->request(Json{{"cmd", "listDevices"}});
  if (reply.has("error")) return fail(reply["error"].str());
  for (const Json& device : reply["devices"].array())
    std::printf("%s %s\n", device["isDefault"].boolVal ? "*" : " ", device["name"].str().c_str());
  return 0;
}

}  // namespace lm
