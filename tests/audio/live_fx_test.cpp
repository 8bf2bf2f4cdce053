// Live playback through plugins, two real processes: an audio output server on the null
// backend (what its callback plays captured by LM_AUDIO_CAPTURE) and a plugin-host server
// attached to its region, running real chains. What is heard is compared, block by block of
// the link, with what the chain makes of the file offline over the pipe, with the file itself
// (blocks that passed unprocessed) and with other chains.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>

#include "client/render.h"
#include "core/fx_region.h"
#include "tests/audio/audio_host.h"
#include "tests/link/region_names.h"
#include "tests/support/eventually.h"
#include "tests/support/test_effects.h"

namespace lm::test {
namespace {

constexpr uint32_t kRate = 48000;
constexpr uint32_t kChannels = 2;
constexpr uint32_t kLinkBlock = 64;  // the audio server's blocks, and the plugins' calls
const std::string kMaximizer = "vst3:/usr/lib/vst3/ZaMaximX2.vst3|2046504473616C6332584D5A00000000";
const std::string kReverb = "vst3:/usr/lib/vst3/ZamVerb.vst3|2046504473616C634252565A00000000";

// A tone over noise, loud enough to make a maximiser work, the same on every run.
WavData testInput(double seconds) {
  WavData wav{kChannels, kRate, std::vector<float>(size_t(seconds * kRate) * kChannels)};
  uint32_t noise = 12345;
  for (size_t i = 0; i < wav.samples.size(); ++i) {
    noise = noise * 1664525u + 1013904223u;
    const double tone = std::sin(2 * M_PI * 330 * double(i / kChannels) / kRate + double(i % kChannels));
    wav.samples[i] = float(0.6 * tone + 0.3 * (double(noise >> 8) / double(1 << 24) - 0.5));
  }
  return wav;
}

RenderInsert gain(double factor, double normalisedLatency) {
  return {testPluginId(lmtest::kGainClassId), gainSettings(factor, normalisedLatency)};
}

// What a block of the link may sound like: a name and the expected value of each sample,
// given the sample's index in what was played and in the file.
struct Rendition {
  char name;
  std::function<float(size_t played, size_t inFile)> sample;
};

// Names, for each block of the stream as the audio server cut it, the first rendition that
// every frame of it heard matches ('?' for none). With latency L, the frame heard n came from
// frame n + L of the file, so block k is heard as frames 64k - L to 64k + 63 - L; only frames
// of the file count.
std::string heardBlocks(const std::vector<float>& played, uint32_t latency, size_t fileFrames,
                        const std::vector<Rendition>& renditions) {
  std::string blocks;
  const size_t heardFrames = std::min(played.size() / kChannels + latency, fileFrames);
  for (size_t first = latency / kLinkBlock * kLinkBlock; first < heardFrames; first += kLinkBlock) {
    const size_t from = std::max(first, size_t(latency)) - latency;
    const size_t to = std::min(first + kLinkBlock, heardFrames) - latency;
    char name = '?';
    for (const Rendition& r : renditions) {
      bool all = true;
      for (size_t i = from * kChannels; all && i < to * kChannels; ++i)
        all = played[i] == r.sample(i, i + size_t(latency) * kChannels);
      if (all) {
        name = r.name;
        break;
      }
    }
    blocks += name;
  }
  return blocks;
}

class LiveFxTest : public AudioHostTest {
 protected:
  void SetUp() override {
    AudioHostTest::SetUp();
    if (!IsSkipped()) startServers();
  }

  // Both servers, the audio server capturing into a file of its own.
  void startServers() {
    capturePath = folder.file("played-" + std::to_string(++serverCount) + ".f32");
    startServer({"LM_AUDIO_NULL=1", "LM_AUDIO_CAPTURE=" + capturePath});
    plugins = startHost();
    ASSERT_TRUE(plugins);
    // 512-frame periods: ten blocks in flight, the host a period ahead.
    ASSERT_FALSE(ask(Json{{"cmd", "openDevice"}, {"bufferFrames", 512}}).has("error"));
    ASSERT_EQ(ask(Json{{"cmd", "mixer"}, {"gains", Json::makeArray().push(1).push(1)},
                       {"panL", Json::makeArray().push(1).push(0)}, {"panR", Json::makeArray().push(0).push(1)}})
                  .dump(),
              "{}");
  }

  // The plugin host prepared for the link's blocks with `chain`, attached to a new region.
  void link(const std::vector<RenderInsert>& chain) {
    uint32_t latency = 0;
    std::string error;
    ASSERT_TRUE(setUpChains(*plugins, ChainFormat{kRate, kChannels, kLinkBlock, false}, chain, latency, error))
        << error;
    const Json region = ask(Json{{"cmd", "fxCreate"}, {"channels", kChannels}});
    ASSERT_FALSE(region.has("error")) << region.dump();
    regionName = region["name"].str();
    const Json attached = plugins->request(Json{{"cmd", "attachShm"}, {"name", regionName}, {"sampleRate", kRate}});
    ASSERT_EQ(attached["latency"].numVal, latency) << attached.dump();
  }

  // Plays `input` through the link, with cat as the decoder of its raw samples.
  void playLinked(const WavData& input) {
    const std::string raw = folder.write("input.f32", floatBytes(input.samples));
    ASSERT_EQ(play({"/bin/cat", raw}, 1, kChannels, Json{{"fx", true}}).dump(), R"({"sampleRate":48000})");
  }

  // The chain's offline render of `input` over the pipe, in the link's block size.
  WavData rendered(const WavData& input, const std::vector<RenderInsert>& chain) {
    auto offline = startHost();
    WavData output;
    std::string error;
    EXPECT_TRUE(renderFile(*offline, input, chain, RenderOptions{kLinkBlock, {}}, output, error)) << error;
    return output;
  }

  // Everything the callback played, once at least `frames` frames of it are in the file.
  std::vector<float> captured(size_t frames) {
    const size_t bytes = frames * kChannels * sizeof(float);
    EXPECT_TRUE(eventually([&] { return readFile(capturePath).size() >= bytes; })) << serverLog();
    const std::string data = readFile(capturePath);
    std::vector<float> samples(data.size() / sizeof(float));
    std::memcpy(samples.data(), data.data(), samples.size() * sizeof(float));
    return samples;
  }

  int serverCount = 0;
  std::string capturePath;
  std::unique_ptr<HostClient> plugins;
  std::string regionName;
};

// The plugins' latency is dropped: what is heard is the offline render exactly, every block
// in its place. A block the host could not finish in time (this machine is busy) may be heard
// unprocessed, and is then counted among the xruns.
TEST_F(LiveFxTest, WhatIsHeardIsTheOfflineRenderOfTheChain) {
  struct Case {
    std::string what;
    std::vector<RenderInsert> chain;
  } cases[] = {
      {"a linked chain: ZaMaximX2 and a gain with 100 frames' latency", {{kMaximizer, ""}, gain(0.7, 0.1)}},
      {"a chain per channel: ZamTube and a gain with 300 frames' latency",
       {{"vst3:/usr/lib/vst3/ZamTube.vst3|2046504473616C634255545A00000000", ""}, gain(0.7, 0.3)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (&c != &cases[0]) startServers();
    const WavData input = testInput(1.0);
    const WavData expected = rendered(input, c.chain);
    ASSERT_EQ(expected.samples.size(), input.samples.size());
    ASSERT_NO_FATAL_FAILURE(link(c.chain));
    ASSERT_NO_FATAL_FAILURE(playLinked(input));
    const std::vector<Json> events = eventsUntil("ended");
    ASSERT_EQ(events.back()["code"].numVal, 0) << serverLog();
    EXPECT_TRUE(named(events, "fxStalled").empty());
    const Json last = named(events, "status").back();
    const uint32_t latency = uint32_t(last["fxLatency"].numVal);
    EXPECT_GT(latency, 0u);
    const size_t frames = input.frames();
    const std::vector<float> played = captured(frames);
    EXPECT_GE(played.size(), input.samples.size());

    const std::string blocks = heardBlocks(played, latency, frames,
                                           {{'p', [&](size_t i, size_t) { return expected.samples[i]; }},
                                            {'d', [&](size_t, size_t j) { return input.samples[j]; }}});
    EXPECT_EQ(blocks.find('?'), std::string::npos) << blocks;
    const size_t dry = size_t(std::count(blocks.begin(), blocks.end(), 'd'));
    EXPECT_LE(dry, size_t(last["xruns"].numVal)) << blocks;
    EXPECT_GT(std::count(blocks.begin(), blocks.end(), 'p'), ptrdiff_t(blocks.size() / 2)) << blocks;
  }
}

// A "setChain" that loads a plugin (ZamVerb takes long the first time) holds the engine: the
// link's blocks keep coming back unprocessed meanwhile, and the new chain is heard from a
// block's start on.
TEST_F(LiveFxTest, BlocksFlowUnprocessedWhileSetChainLoadsPlugins) {
  ASSERT_NO_FATAL_FAILURE(link({gain(0.5, 0)}));
  std::string error;
  auto region = FxRegion::open(regionName, error);
  ASSERT_TRUE(region) << error;
  const WavData input = testInput(4.0);
  ASSERT_NO_FATAL_FAILURE(playLinked(input));
  eventsUntil("primed");

  std::atomic<bool> loading{true};
  Json changed;
  std::thread change([&] {
    Json inserts = Json::makeArray();
    inserts.push(Json{{"slotId", "verb"}, {"pluginId", kReverb}, {"bypass", true}});
    inserts.push(Json{{"slotId", "quarter"}, {"pluginId", testPluginId(lmtest::kGainClassId)},
                      {"state", gainSettings(0.25, 0)}});
    changed = plugins->request(Json{{"cmd", "setChain"}, {"channel", 0},
                                    {"channels", Json::makeArray().push(0).push(1)}, {"inserts", inserts}});
    loading = false;
  });
  std::vector<uint64_t> consumedWhileLoading;
  while (loading) {
    consumedWhileLoading.push_back(region->header->consumed.load());
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  change.join();
  ASSERT_TRUE(changed["inserts"].array().at(0)["ok"].boolVal) << changed.dump();
  ASSERT_GE(consumedWhileLoading.size(), 3u);
  EXPECT_GT(consumedWhileLoading.back(), consumedWhileLoading.front()) << "the host stopped taking blocks";

  const std::vector<Json> events = eventsUntil("ended");
  EXPECT_TRUE(named(events, "fxStalled").empty());
  const uint32_t xruns = uint32_t(named(events, "status").back()["xruns"].numVal);
  const std::vector<float> played = captured(input.frames());
  const std::string blocks =
      heardBlocks(played, 0, input.frames(),
                  {{'a', [&](size_t, size_t j) { return 0.5f * input.samples[j]; }},
                   {'b', [&](size_t, size_t j) { return 0.25f * input.samples[j]; }},
                   {'d', [&](size_t, size_t j) { return input.samples[j]; }}});
  EXPECT_EQ(blocks.find('?'), std::string::npos) << blocks;
  const size_t lastOld = blocks.rfind('a'), firstNew = blocks.find('b');
  ASSERT_NE(lastOld, std::string::npos) << blocks;
  ASSERT_NE(firstNew, std::string::npos) << blocks;
  EXPECT_LT(lastOld, firstNew) << blocks;
  // The blocks between the chains passed the busy engine; late blocks are counted apart.
  EXPECT_GT(firstNew - lastOld - 1, size_t(xruns)) << blocks;
}

// The host's latency moves while a stream plays: each new value is reported once; the stream
// stays aligned to the latency it started with, and a return to it re-arms the report.
TEST_F(LiveFxTest, AMovedHostLatencyIsReportedOncePerNewValue) {
  ASSERT_NO_FATAL_FAILURE(link({gain(0.5, 0.1)}));
  std::string error;
  auto region = FxRegion::open(regionName, error);
  ASSERT_TRUE(region) << error;
  ASSERT_NO_FATAL_FAILURE(playLinked(testInput(6.0)));
  eventsUntil("primed");
  // Sets the gain's latency and waits until the host has published it and the status thread
  // has made a pass since, keeping the latencies reported.
  std::vector<uint32_t> reported;
  Json status;
  auto setLatency = [&](double normalised, uint32_t frames) {
    const Json reply = plugins->request(
        Json{{"cmd", "setState"}, {"channel", 0}, {"slotId", "1"}, {"state", gainSettings(0.5, normalised)}});
    ASSERT_EQ(reply.dump(), "{}");
    ASSERT_TRUE(eventually([&] { return region->header->latency.load() == frames; }));
    for (int passes = 0; passes < 2;) {
      const Json event = nextEvent();
      if (event["event"].str() == "fxLatency") reported.push_back(uint32_t(event["latency"].numVal));
      if (event["event"].str() == "status") {
        status = event;
        ++passes;
      }
    }
  };
  ASSERT_NO_FATAL_FAILURE(setLatency(0.2, 200));
  ASSERT_NO_FATAL_FAILURE(setLatency(0.3, 300));
  ASSERT_NO_FATAL_FAILURE(setLatency(0.3, 300));
  ASSERT_NO_FATAL_FAILURE(setLatency(0.1, 100));
  ASSERT_NO_FATAL_FAILURE(setLatency(0.3, 300));
  EXPECT_EQ(reported, (std::vector<uint32_t>{200, 300, 300}));
  EXPECT_EQ(status["fxLatency"].numVal, 100);
}

// The plugin host dies mid-stream: the audio server plays the blocks in flight unprocessed,
// gives the link up, reports it and plays the rest of the file straight, to its end.
TEST_F(LiveFxTest, AHostKilledMidStreamLeavesTheFileToPlayUnprocessed) {
  ASSERT_NO_FATAL_FAILURE(link({gain(0.5, 0.1)}));
  const WavData input = testInput(2.0);
  ASSERT_NO_FATAL_FAILURE(playLinked(input));
  eventsUntil("primed");
  for (int i = 0; i < 10; ++i) ASSERT_EQ(nextEvent()["event"].str(), "status");
  ASSERT_EQ(kill(plugins->pid(), SIGKILL), 0);

  const std::vector<Json> events = eventsUntil("ended");
  ASSERT_EQ(named(events, "fxStalled").size(), 1u) << serverLog();
  EXPECT_EQ(events.back()["code"].numVal, 0);
  const Json last = named(events, "status").back();
  EXPECT_FALSE(last["fx"].boolVal);
  EXPECT_GT(last["xruns"].numVal, 0);
  const uint32_t latency = uint32_t(last["fxLatency"].numVal);
  ASSERT_EQ(latency, 100u);

  const std::vector<float> played = captured(input.frames() - latency);
  EXPECT_EQ(played.size(), (input.frames() - latency) * kChannels);  // to the end, nothing lost
  const std::string blocks = heardBlocks(played, latency, input.frames(),
                                         {{'p', [&](size_t i, size_t) { return 0.5f * input.samples[i]; }},
                                          {'d', [&](size_t, size_t j) { return input.samples[j]; }}});
  EXPECT_EQ(blocks.find('?'), std::string::npos) << blocks;
  const size_t lastProcessed = blocks.rfind('p');
  ASSERT_NE(lastProcessed, std::string::npos) << blocks;
  EXPECT_GT(blocks.size() - lastProcessed, 64u) << blocks;  // the slots in flight, then the ring
}

// The region is cut short mid-stream (either process could do it, the file being shared):
// neither dies of the bus error. The audio server gives the link up and plays the rest of the
// file unprocessed to its end, the plugin host stops its side and says why (once it has
// touched the cut), both keep answering, and the next stream through the broken region is
// refused.
TEST_F(LiveFxTest, ARegionCutShortMidStreamLeavesBothServersRunning) {
  const off_t sizes[] = {0, off_t(kFxHeaderSize)};
  for (const off_t size : sizes) {
    ASSERT_NO_FATAL_FAILURE(link({gain(0.5, 0)}));
    ASSERT_NO_FATAL_FAILURE(playLinked(testInput(1.0)));
    eventsUntil("primed");
    for (int i = 0; i < 5; ++i) ASSERT_EQ(nextEvent()["event"].str(), "status") << size;
    ASSERT_TRUE(truncateRegion(regionName, size));

    const std::vector<Json> events = eventsUntil("ended");
    EXPECT_EQ(named(events, "fxStalled").size(), 1u) << size << serverLog();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back()["code"].numVal, 0) << size;
    // The host stops when it touches a page past the cut; detaching touches the header.
    ASSERT_EQ(plugins->request(Json{{"cmd", "detachShm"}}).dump(), "{}") << size << ": the plugin host died";
    const std::vector<Json> failures = named({plugins->events().begin(), plugins->events().end()}, "fxLinkFailed");
    if (size == 0) {
      EXPECT_EQ(failures.size(), 1u);
    }
    EXPECT_LE(failures.size(), 1u) << size;
    for (const Json& failure : failures)
      EXPECT_EQ(failure["reason"].str(), "The playback engine cut the FX link's region short") << size;
    plugins->events().clear();
    EXPECT_EQ(errorOf(play({"/bin/true"}, 2, kChannels, Json{{"fx", true}})),
              "The FX link was cut short by the plugin sandbox")
        << size;
  }
}

}  // namespace
}  // namespace lm::test
