// Offline rendering through a real server: the output lines up with the input and keeps its
// length, whatever the chain's latency and however the blocks fall; files survive the disk.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>

#include "client/render.h"
#include "core/fx_region.h"
#include "tests/support/host_process.h"
#include "tests/support/test_effects.h"

namespace lm::test {
namespace {

WavData ramp(uint32_t channels, uint32_t frames) {
  WavData wav{channels, 48000, std::vector<float>(size_t(channels) * frames)};
  for (size_t i = 0; i < wav.samples.size(); ++i) wav.samples[i] = float(i % 1000) / 1000.0f - 0.5f;
  return wav;
}

TEST(Render, OutputLinesUpWithTheInputWhateverTheLatency) {
  struct Case {
    double latency;  // normalised: 0.1 is 100 samples
    uint32_t blockFrames, channels, frames;
  } cases[] = {
      {0.0, 512, 2, 5000},
      {0.1, 512, 2, 5000},   // latency within the first block
      {0.7, 256, 1, 3000},   // latency over several blocks
      {0.1, 4096, 3, 1000},  // the whole file in one short block plus its tail
      {0.3, 128, 2, 40000},  // several frames of many blocks, the last one short
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("latency " + std::to_string(c.latency) + ", blocks of " + std::to_string(c.blockFrames));
    auto host = startHost();
    WavData input = ramp(c.channels, c.frames), output;
    std::string error;
    ASSERT_TRUE(renderFile(*host, input, {{testPluginId(lmtest::kGainClassId), gainSettings(0.5, c.latency)}},
                           RenderOptions{.blockFrames = c.blockFrames}, output, error))
        << error;
    ASSERT_EQ(output.channels, input.channels);
    ASSERT_EQ(output.sampleRate, input.sampleRate);
    ASSERT_EQ(output.samples.size(), input.samples.size());
    for (size_t i = 0; i < input.samples.size(); ++i) ASSERT_FLOAT_EQ(output.samples[i], 0.5f * input.samples[i]) << i;
  }
}

// A plugin without a linked multichannel version runs on each channel by itself, as the
// application runs it: every output channel is what a one-channel file of it would give.
TEST(Render, MonoOnlyPluginsRunOnEachChannel) {
  const std::string zamTube = "vst3:/usr/lib/vst3/ZamTube.vst3|2046504473616C634255545A00000000";
  struct Case {
    std::string pluginId;
    uint32_t channels;
  } cases[] = {{zamTube, 2}, {zamTube, 3}, {testPluginId(lmtest::kMonoToStereoClassId), 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pluginId + " on " + std::to_string(c.channels) + " channels");
    WavData input = ramp(c.channels, 4000), output;
    for (size_t i = 0; i < input.samples.size(); ++i) input.samples[i] *= float(i % c.channels + 1) / 3.0f;
    std::string error;
    auto host = startHost();
    ASSERT_TRUE(renderFile(*host, input, {{c.pluginId, ""}}, {}, output, error)) << error;
    ASSERT_EQ(output.samples.size(), input.samples.size());
    for (uint32_t channel = 0; channel < c.channels; ++channel) {
      WavData alone{1, input.sampleRate, {}}, aloneOut;
      for (size_t f = 0; f < input.frames(); ++f) alone.samples.push_back(input.samples[f * c.channels + channel]);
      auto monoHost = startHost();
      ASSERT_TRUE(renderFile(*monoHost, alone, {{c.pluginId, ""}}, {}, aloneOut, error)) << error;
      EXPECT_NE(aloneOut.samples, alone.samples) << "the plugin leaves channel " << channel << " as it was";
      for (size_t f = 0; f < input.frames(); ++f)
        ASSERT_EQ(output.samples[f * c.channels + channel], aloneOut.samples[f]) << "channel " << channel << ", frame " << f;
    }
  }
}

// Well over full scale, so the dynamics plugins work at their default settings, with swells
// that move their gain.
WavData swellingTones(uint32_t channels, uint32_t frames) {
  WavData wav{channels, 48000, std::vector<float>(size_t(channels) * frames)};
  for (size_t f = 0; f < frames; ++f)
    for (uint32_t c = 0; c < channels; ++c)
      wav.samples[f * channels + c] = float((2.0 + 1.8 * std::sin(double(f) / 3000.0 + c)) *
                                            std::sin(2 * M_PI * 220.0 * (c + 1) * double(f) / 48000.0));
  return wav;
}

// The blocks' way to the server changes nothing: through shared memory the plugins see the
// same calls and give the same samples as through the pipe, for linked chains, per-channel
// chains and a plugin with latency, in either format.
TEST(Render, SharedMemoryGivesThePipesSamplesBitForBit) {
  const std::string vst3 = "vst3:/usr/lib/vst3/";
  struct Case {
    std::string pluginId;
    uint32_t blockFrames;
  } cases[] = {
      {vst3 + "ZamCompX2.vst3|2046504473616C633250435A00000000", 4096},  // linked stereo
      {vst3 + "ZamCompX2.vst3|2046504473616C633250435A00000000", 512},
      {vst3 + "ZaMaximX2.vst3|2046504473616C6332584D5A00000000", 4096},  // latency
      {vst3 + "ZamTube.vst3|2046504473616C634255545A00000000", 1000},    // a chain per channel
      {"lv2:urn:zamaudio:ZamCompX2", 4096},
      {"lv2:urn:zamaudio:ZaMaximX2", 512},
      {"lv2:urn:zamaudio:ZamTube", 4096},
      {testPluginId(lmtest::kMonoToStereoClassId), 256},
  };
  const WavData input = swellingTones(2, 48000 + 123);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pluginId + " in blocks of " + std::to_string(c.blockFrames));
    WavData rendered[2];
    for (bool pipe : {false, true}) {
      // The server finds LV2 plugins where Debian installs them.
      auto host = startHost({}, {"LV2_PATH=/usr/lib/lv2"});
      const RenderOptions options{.blockFrames = c.blockFrames,
                                  .pipe = pipe,
                                  .fellBack = [](const std::string& reason) { FAIL() << "fell back: " << reason; }};
      std::string error;
      ASSERT_TRUE(renderFile(*host, input, {{c.pluginId, ""}}, options, rendered[pipe], error)) << error;
    }
    ASSERT_EQ(rendered[0].samples.size(), input.samples.size());
    EXPECT_NE(rendered[0].samples, input.samples) << "the plugin left the signal as it was";
    EXPECT_TRUE(rendered[0].samples == rendered[1].samples) << "shared memory and pipe differ";
  }
}

// Where no render region can be made (here: every one of the process's guarded mappings is
// taken), the render says why and goes through the pipe, with the same result.
TEST(Render, FallsBackToThePipeWhereNoRegionCanBeMade) {
  std::vector<std::unique_ptr<FxRegion>> taken;
  std::string error;
  for (int i = 0; i < 1000; ++i) {
    auto region = FxRegion::create("/lmfx-test-" + std::to_string(getpid()) + "-taken-" + std::to_string(i), 1, 1, 1,
                                   error);
    if (!region) break;
    taken.push_back(std::move(region));
  }
  ASSERT_EQ(error, "too many shared regions");
  auto host = startHost();
  std::string reason;
  const RenderOptions options{.blockFrames = 256, .fellBack = [&](const std::string& why) { reason = why; }};
  const WavData input = ramp(2, 3000);
  WavData output;
  ASSERT_TRUE(renderFile(*host, input, {{testPluginId(lmtest::kGainClassId), gainSettings(0.5, 0)}}, options,
                         output, error))
      << error;
  EXPECT_EQ(reason, "too many shared regions");
  ASSERT_EQ(output.samples.size(), input.samples.size());
  for (size_t i = 0; i < input.samples.size(); ++i) ASSERT_FLOAT_EQ(output.samples[i], 0.5f * input.samples[i]) << i;
}

TEST(Render, ReportsWhatStopsIt) {
  auto host = startHost();
  WavData output;
  std::string error;
  EXPECT_FALSE(renderFile(*host, ramp(2, 100), {{"vst3:/nowhere/Missing.vst3|00", ""}}, {}, output, error));
  EXPECT_EQ(error, "vst3:/nowhere/Missing.vst3|00: Plugin is not installed on this computer");
  EXPECT_FALSE(renderFile(*host, ramp(33, 10), {}, {}, output, error));
  EXPECT_EQ(error, "files of 1 to 32 channels can be rendered");
  EXPECT_FALSE(renderFile(*host, ramp(2, 10), {}, RenderOptions{.blockFrames = 0}, output, error));
  EXPECT_EQ(error, "blocks need at least one frame");
  EXPECT_FALSE(renderFile(*host, WavData{2, 1000, {}}, {}, {}, output, error));
  EXPECT_EQ(error, "Unsupported sample rate");
}

TEST(Render, InsertArgumentsSplitAtTheAtSignAfterTheClassId) {
  struct Case {
    std::string argument, pluginId, settingsPath;
  } cases[] = {
      {"vst3:/usr/lib/vst3/ZamVerb.vst3|00AB", "vst3:/usr/lib/vst3/ZamVerb.vst3|00AB", ""},
      {"vst3:/usr/lib/vst3/ZamVerb.vst3|00AB@verb.state", "vst3:/usr/lib/vst3/ZamVerb.vst3|00AB", "verb.state"},
      {"vst3:/home/a@b/Verb.vst3|00AB", "vst3:/home/a@b/Verb.vst3|00AB", ""},
      {"vst3:/home/a@b/Verb.vst3|00AB@/tmp/c@d.state", "vst3:/home/a@b/Verb.vst3|00AB", "/tmp/c@d.state"},
      {"au:aufx:dely:appl@delay.state", "au:aufx:dely:appl", "delay.state"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(splitInsertArgument(c.argument), std::make_pair(c.pluginId, c.settingsPath)) << c.argument;
  }
}

TEST(WavFile, RoundTripsThroughTheDisk) {
  const std::string path = ::testing::TempDir() + "render-test-" + std::to_string(getpid()) + ".wav";
  WavData written = ramp(3, 777), read;
  std::string error;
  ASSERT_TRUE(writeWav(path, written, error)) << error;
  ASSERT_TRUE(readWav(path, read, error)) << error;
  EXPECT_EQ(read.channels, 3u);
  EXPECT_EQ(read.sampleRate, 48000u);
  EXPECT_EQ(read.samples, written.samples);
  EXPECT_FALSE(readWav(path + ".missing", read, error));
  unlink(path.c_str());
}

}  // namespace
}  // namespace lm::test
