// The ARA session through the real server and our ARA test plug-in: opening with every check,
// offline render against the file, the archive, the plug-in's notices and transport requests,
// audition on the null backend, and the commands' routing and error texts.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <utility>

#include "ara/ara_session.h"
#include "ara/archive_blob.h"
#include "client/render_region.h"
#include "core/base64.h"
#include "tests/ara/ara_host.h"

namespace lm::test {
namespace {

// Every rendered frame of source d is file channel channels[d] times gain.
void expectRender(const std::vector<float>& rendered, const std::vector<uint32_t>& channels, float gain,
                  const std::string& label) {
  // Samples are interleaved by source, so frame n of source d sits at n * count + d; with channels
  // {2, 0}, frame 3 of source 1 is at index 7 and must equal araFileSample(0, 3) times the gain.
  const size_t count = channels.size();
  // Only the first kAraFileFrames frames are checked. A last block that runs past the file's end
  // may add more samples without failing: blocks of 1023 ask for 5 * 1023 = 5115 frames.
  ASSERT_GE(rendered.size(), kAraFileFrames * count) << label;
  // A failure stops at the first bad sample, naming its frame and source, instead of reporting
  // thousands.
  for (uint32_t n = 0; n < kAraFileFrames; ++n)
    for (size_t d = 0; d < count; ++d)
      ASSERT_NEAR(rendered[n * count + d], araFileSample(channels[d], n) * gain, 1e-6)
          << label << ": frame " << n << " source " << d;
}

TEST(AraSession, OpensOneSourcePerPickedChannelAndRendersEachTimesThePluginsGain) {
  AraHost host;
  // Two specs picking file channels 2 and 0 make two sources, so "channels" in the reply is 2 even
  // though the file has 3.
  const Json info = host.open({2, 0});
  EXPECT_EQ(info.dump(), Json({{"sampleRate", 48000},
                               {"frames", double(kAraFileFrames)},
                               {"channels", 2},
                               {"plugin", "LM Test ARA"},
                               {"vendor", "Lumetta Tests"}})
                             .dump());
  // Block sizes of 1023, 1024 and 1025 sit on either side of the plugins' 1024-frame blocks. Every
  // size must still give the file back sample for sample.
  for (uint32_t frames : {1000u, 1023u, 1024u, 1025u, 100u}) {
    const std::vector<float> rendered = host.renderAll(frames);
    expectRender(rendered, {2, 0}, lmtest::kAraDefaultGain, "blocks of " + std::to_string(frames));
  }
}

TEST(AraSession, RenderBeginReportsTheFileAndTheLatency) {
  AraHost host;
  host.open({1});
  // With no option in the document name, the test plug-in reports no latency.
  EXPECT_EQ(host.request(Json{{"cmd", "araRenderBegin"}}).dump(),
            Json({{"frames", double(kAraFileFrames)}, {"latency", 0}}).dump());
}

TEST(AraSession, RenderDropsThePluginsLatency) {
  AraHost host;
  // The document name carries the test plug-in's options; here it asks for a latency of 300
  // frames.
  host.open({1, 2}, "latency=300");
  EXPECT_EQ(host.request(Json{{"cmd", "araRenderBegin"}}).dump(),
            Json({{"frames", double(kAraFileFrames)}, {"latency", 300}}).dump());
  // The render starts at the file's first frame, so the 300 frames of latency were dropped before
  // any block came back.
  for (uint32_t frames : {100u, 1024u, 1500u})
    expectRender(host.renderAll(frames), {1, 2}, lmtest::kAraDefaultGain, "blocks of " + std::to_string(frames));
}

// A latency longer than the plugins' 1024-frame blocks is dropped across blocks, not one
// block's worth of it; three sources interleave in the order they were picked.
TEST(AraSession, RenderDropsALatencyLongerThanOneBlock) {
  AraHost host;
  // Three sources and a 1500-frame latency: more than one 1024-frame block has to be dropped
  // before the output lines up with the file.
  host.open({0, 2, 1}, "latency=1500");
  EXPECT_EQ(host.request(Json{{"cmd", "araRenderBegin"}})["latency"].numVal, 1500);
  expectRender(host.renderAll(1024), {0, 2, 1}, lmtest::kAraDefaultGain, "latency 1500");
}

// The render's blocks written into a render region come out as the pipe's blocks, latency
// dropped the same way, in blocks that do not divide the file.
TEST(AraSession, RenderIntoARegionGivesThePipesSamples) {
  AraHost host;
  host.open({1, 2}, "latency=300");
  // The pipe render comes first and serves as the reference that the region's samples must equal
  // exactly.
  const std::vector<float> piped = host.renderAll(1000);
  std::string error;
  auto begin = [](const std::string& name) { return Json{{"cmd", "araRenderBegin"}, {"region", name}}; };
  // The region holds 2 channels, matching the two sources, and blocks of 1000 frames.
  auto region = RenderRegionClient::attach(host.client(), begin, 2, 1000, 3, error);
  ASSERT_TRUE(region) << error;
  EXPECT_EQ(region->attachReply().dump(), Json({{"frames", double(kAraFileFrames)}, {"latency", 300}}).dump());
  std::vector<float> rendered;
  // With 5000 frames this submits blocks 0 to 4, each at position block * 1000. Each one is waited
  // for before its slot is read.
  for (uint64_t block = 0; block * 1000 < kAraFileFrames; ++block) {
    // The last block is cut to what is left of the file; here every block is a full 1000.
    const uint32_t frames = uint32_t(std::min<uint64_t>(1000, kAraFileFrames - block * 1000));
    region->submit(block, frames, double(block * 1000));
    ASSERT_TRUE(region->waitRendered(block, error)) << error;
    const float* samples = region->slot(block).samples;
    rendered.insert(rendered.end(), samples, samples + 2 * frames);
  }
  // The region is released before araRenderEnd is sent.
  region.reset();
  EXPECT_EQ(host.request(Json{{"cmd", "araRenderEnd"}}).dump(), "{}");
  // Equality is exact, not within a tolerance: both paths must run the same samples.
  EXPECT_TRUE(rendered == piped);
}

// Whether the server process has the shared-memory object `name` mapped.
bool serverMaps(pid_t server, const std::string& name) {
  // The server's /proc maps list every mapped file. A POSIX shared-memory object shows up under
  // /dev/shm followed by its name, which itself starts with a slash.
  std::ifstream maps("/proc/" + std::to_string(server) + "/maps");
  std::stringstream text;
  text << maps.rdbuf();
  // This is a substring search, so a name prefix matches any object that starts with it.
  return text.str().find("/dev/shm" + name) != std::string::npos;
}

// A session keeps its render region mapped between renders, so a client rendering again into
// it renders at once into pages already in place; the blocks go on from where the last render
// left them. Another region, or the session's end, lets it go.
TEST(AraSession, RendersAgainIntoTheRegionItKeptBetweenRenders) {
  AraHost host;
  host.open({1, 2}, "latency=300");
  const std::vector<float> piped = host.renderAll(1000);
  auto begin = [](const std::string& name) { return Json{{"cmd", "araRenderBegin"}, {"region", name}}; };
  auto renderInto = [&](RenderRegionClient& region) {
    std::vector<float> rendered;
    // The block count is (5000 + 999) / 1000 = 5, and a final block is cut to the frames left in
    // the file.
    auto framesOf = [](uint64_t block) { return uint32_t(std::min<uint64_t>(1000, kAraFileFrames - block * 1000)); };
    // The fill callback gives each block its frame count and its timeline position; take copies
    // out the two interleaved channels.
    auto fill = [&](uint64_t block, const FxSlot&) { return std::pair{framesOf(block), double(block * 1000)}; };
    auto take = [&](uint64_t block, const FxSlot& slot) {
      rendered.insert(rendered.end(), slot.samples, slot.samples + 2 * framesOf(block));
    };
    std::string error;
    // Each render through the region is closed with araRenderEnd, as it would be over the pipe.
    EXPECT_TRUE(region.stream((kAraFileFrames + 999) / 1000, {fill, take}, error)) << error;
    EXPECT_EQ(host.request(Json{{"cmd", "araRenderEnd"}}).dump(), "{}");
    return rendered;
  };
  std::string error;
  auto first = RenderRegionClient::attach(host.client(), begin, 2, 1000, 3, error);
  ASSERT_TRUE(first) << error;
  EXPECT_TRUE(renderInto(*first) == piped) << "first render";
  // A pipe render in between must not disturb the region the session keeps.
  EXPECT_TRUE(host.renderAll(1000) == piped) << "over the pipe meanwhile";
  ASSERT_TRUE(first->reattach(begin, error)) << error;
  EXPECT_TRUE(renderInto(*first) == piped) << "again into the kept region";
  // The prefix holds this test process's id, so it matches any region the test made, not only the
  // first.
  const std::string firstName = "/lmfx-" + std::to_string(getpid()) + "-";
  // The first region stays mapped after its render ended.
  EXPECT_TRUE(serverMaps(host.client().pid(), firstName)) << "kept after its render";

  // A second region is attached with a different last argument; rendering into it must give the
  // same samples.
  auto second = RenderRegionClient::attach(host.client(), begin, 2, 1000, 4, error);
  ASSERT_TRUE(second) << error;
  EXPECT_TRUE(renderInto(*second) == piped) << "into another region";
  ASSERT_TRUE(first->reattach(begin, error)) << error;
  EXPECT_TRUE(renderInto(*first) == piped) << "into the first, attached anew";

  host.request(Json{{"cmd", "araClose"}});
  // After araClose, no region with the prefix is mapped, which covers both the first and the
  // second.
  EXPECT_FALSE(serverMaps(host.client().pid(), firstName)) << "let go with the session";
}

// A region that does not fit the session is refused before the render begins; the session
// renders over the pipe as before.
TEST(AraSession, RenderRegionsThatDoNotFitAreRefused) {
  AraHost host;
  host.open({0, 1});
  struct Case {
    // Each case breaks one limit while keeping the other valid.
    uint32_t channels, frames;
    const char* error;
  } cases[] = {
      {3, 1024, "The render region's channel count does not match the sources"},
      {2, 65537, "The render region's blocks are longer than a render block may be"},
  };
  for (const Case& c : cases) {
    std::string error;
    auto begin = [](const std::string& name) { return Json{{"cmd", "araRenderBegin"}, {"region", name}}; };
    EXPECT_FALSE(RenderRegionClient::attach(host.client(), begin, c.channels, c.frames, 2, error));
    EXPECT_EQ(error, c.error);
  }
  std::string error;
  // A region name with no shared-memory object behind it is refused. The error quotes the shm_open
  // failure.
  EXPECT_FALSE(RenderRegionClient::attach(
      host.client(), [](const std::string&) { return Json{{"cmd", "araRenderBegin"}, {"region", "/lmfx-none"}}; }, 2,
      1024, 2, error));
  EXPECT_EQ(error, "Cannot attach the render region: shm_open: No such file or directory");
  // Blocks of 4096 over 5000 frames ask for 8192 frames in two blocks.
  expectRender(host.renderAll(4096), {0, 1}, lmtest::kAraDefaultGain, "over the pipe after the refusals");
}

TEST(AraSession, RenderBlocksCountFramesFromRenderBeginAndCapTheirSize) {
  AraHost host;
  host.open({0, 1});
  // Even before araRenderBegin, a block is rendered: 10 frames of 2 sources give 20 samples.
  const RenderedBlock early = host.renderBlock(Json(10));
  EXPECT_EQ(early.samples.size(), 20u) << "a block asked for before any araRenderBegin";
  host.request(Json{{"cmd", "araRenderBegin"}});
  struct Case {
    Json frames;
    uint32_t expectedFrames;
    double expectedPosition;
  } cases[] = {
      {Json(4096), 4096, 0}, {Json(4096), 4096, 4096}, {Json(100000), 65536, 8192},
      {Json(-1), 8192, 8192 + 65536}, {Json(), 8192, 8192 + 65536 + 8192}, {Json(0), 0, 8192 + 65536 + 16384},
  };
  for (const Case& c : cases) {
    const RenderedBlock block = host.renderBlock(c.frames);
    EXPECT_EQ(block.header.frames, c.expectedFrames) << c.frames.dump();
    EXPECT_EQ(block.header.channels, c.expectedFrames ? 2u : 0u) << c.frames.dump();
    EXPECT_EQ(block.header.position, c.expectedPosition) << c.frames.dump();
    EXPECT_EQ(block.samples.size(), size_t(c.expectedFrames) * block.header.channels) << c.frames.dump();
  }
  host.request(Json{{"cmd", "araRenderBegin"}});
  // A second araRenderBegin resets the position to 0, even though the previous render was never
  // ended.
  EXPECT_EQ(host.renderBlock(Json(10)).header.position, 0) << "araRenderBegin starts the count again";
}

TEST(AraSession, AnArchiveBringsTheEditsBackIntoANewSession) {
  AraHost host;
  // "gain=0.25" is an edit the test plug-in keeps in its archive. It replaces the default gain on
  // every source.
  host.open({0, 2}, "gain=0.25");
  expectRender(host.renderAll(1024), {0, 2}, 0.25f, "edited");
  const Json archive = host.request(Json{{"cmd", "araGetArchive"}});
  ASSERT_FALSE(archive.has("error")) << archive.dump();
  std::string archiveId;
  std::vector<uint8_t> data;
  ASSERT_TRUE(decodeArchiveBlob(archive["archive"].str(), archiveId, data));
  // Once decoded, the blob must carry the test plug-in's own archive id.
  EXPECT_EQ(archiveId, "org.lumetta.tests.ara.archive.1");
  const std::string p = host.path();
  // The comparison starts after the data's first 8 bytes. Sources are named after one-based file
  // channels: Ch 1 for channel 0, Ch 3 for channel 2.
  EXPECT_EQ(std::string(data.begin() + 8, data.end()),
            "source Ch 1 " + p + ":0\nedit " + p + ":0:edit\nsource Ch 3 " + p + ":2\nedit " + p + ":2:edit\n")
      << "each source named and identified after its file channel";
  EXPECT_EQ(host.request(Json{{"cmd", "araClose"}}).dump(), "{}");

  // The reopened document's name has no gain option, so a gain of 0.25 can only come from the
  // archive.
  const Json info = host.open({0, 2}, "restored", archive["archive"].str());
  EXPECT_FALSE(info.has("restoreError")) << info.dump();
  expectRender(host.renderAll(1024), {0, 2}, 0.25f, "restored");
}

// Every instance renders offline between "araRenderBegin" and "araRenderEnd", and auditions
// in realtime again after.
TEST(AraSession, InstancesRenderOfflineAndGoBackToRealtimeAfter) {
  AraHost host;
  host.open({0, 1});
  // renderAll sends araRenderBegin and araRenderEnd around the blocks, which switches both
  // instances offline and back.
  host.renderAll(1024);
  EXPECT_EQ(host.request(Json{{"cmd", "araPlay"}}).dump(), "{}");
  // The test plug-in's lines: each instance says when its processing mode changes.
  auto switches = [&] {
    std::vector<std::string> lines;
    std::istringstream log(readFile(host.folder().file("stderr.txt")));
    for (std::string line; std::getline(log, line);)
      if (line.starts_with("[test ara] processing ")) lines.push_back(line.substr(22));
    return lines;
  };
  // The server writes its standard error on its own schedule, so the lines are waited for before
  // they are compared.
  EXPECT_TRUE(eventually([&] { return switches().size() >= 4; }));
  // Both instances switch to offline before either returns to realtime.
  EXPECT_EQ(switches(), (std::vector<std::string>{"offline", "offline", "realtime", "realtime"}));
}

// The plug-in's seeks land within the file too: -1 s on its start, 1 s (past the end of its
// 5000 frames) on its end.
TEST(AraSession, ThePluginsSeeksAreClampedToTheFile) {
  AraHost host;
  host.open({0}, "requestSeek");
  ASSERT_TRUE(host.waitForEvent([](const Json& e) {
    // The seek past the end must have landed exactly on frame 5000.
    return e["event"].str() == "araTransport" && e["position"].numVal == kAraFileFrames;
  }));
  for (const Json& e : host.client().events()) {
    if (e["event"].str() != "araTransport") continue;
    EXPECT_GE(e["position"].numVal, 0) << e.dump();
    EXPECT_LE(e["position"].numVal, kAraFileFrames) << e.dump();
  }
}

// Play with the transport at the file's end starts again from its start (a file of 10 s, so
// the audition is heard from the start long before it could reach the end again).
TEST(AraSession, PlayAtTheEndStartsAgainFromTheStart) {
  AraHost host;
  // 10 s at 48000 Hz is 480000 frames.
  constexpr double kFrames = 10.0 * kAraRate;
  Json request = host.openRequest({0});
  // A single channel of 32-bit float silence (format 3, 4 bytes per frame) replaces the standard
  // take.
  const std::string silence = floatBytes(std::vector<float>(size_t(kFrames)));
  request.set("path", host.folder().write("long.wav", riff(chunk("fmt ", formatBody(3, 1, kAraRate, 4, 32)) +
                                                          chunk("data", silence))));
  ASSERT_FALSE(host.request(request).has("error"));
  EXPECT_EQ(host.request(Json{{"cmd", "araLocate"}, {"frame", kFrames}}).dump(), "{}");
  ASSERT_TRUE(host.waitForEvent([](const Json& e) {
    return e["event"].str() == "araTransport" && e["position"].numVal == kFrames;
  }));
  // Events are cleared so that only transport reports after araPlay can satisfy the wait below.
  host.client().events().clear();
  EXPECT_EQ(host.request(Json{{"cmd", "araPlay"}}).dump(), "{}");
  EXPECT_TRUE(host.waitForEvent([](const Json& e) {
    // A playing position under half the file can only come from a restart at the start, since
    // playback began at the end.
    return e["event"].str() == "araTransport" && e["playing"].boolVal && e["position"].numVal < kFrames / 2;
  })) << "the audition did not start again from the file's start";
  EXPECT_EQ(host.request(Json{{"cmd", "araStop"}}).dump(), "{}");
}

// A plugin is handed only archives it owns: of its own id, of an id it names as compatible,
// or of none (read as its own). Another plugin's archive is not offered to it at all.
TEST(AraSession, ArchivesAreRestoredOnlyUnderThePluginsOwnOrACompatibleId) {
  AraHost host;
  host.open({0}, "gain=0.25");
  const Json archive = host.request(Json{{"cmd", "araGetArchive"}});
  std::string archiveId;
  std::vector<uint8_t> data;
  ASSERT_TRUE(decodeArchiveBlob(archive["archive"].str(), archiveId, data)) << archive.dump();
  struct Case {
    std::string id, restoreError;
    float gain;
  } cases[] = {
      {"org.lumetta.tests.ara.archive.1", "", 0.25f},
      {"org.lumetta.tests.ara.archive.0", "", 0.25f},
      {"", "", 0.25f},
      {"com.example.other.archive.1", "The earlier edits belong to another plugin", lmtest::kAraDefaultGain},
  };
  for (const Case& c : cases) {
    const Json info = host.open({0}, "restored", encodeArchiveBlob(c.id, data));
    EXPECT_EQ(info["restoreError"].str(), c.restoreError) << c.id;
    expectRender(host.renderAll(1024), {0}, c.gain, c.id);
  }
}

TEST(AraSession, AnArchiveThatCannotBeRestoredStillOpens) {
  // Four bytes, then a length of 100, then only two bytes: the stated id runs past the blob's end.
  const std::string idLongerThanTheBlob = "LMAR" + le32(100) + "id";
  struct Case {
    std::string archive, restoreError;
  } cases[] = {
      {"not base64!", "Earlier edits could not be read"},
      {encodeArchiveBlob("id", {}).substr(0, 4), "Earlier edits could not be read"},
      {base64Encode(reinterpret_cast<const uint8_t*>(idLongerThanTheBlob.data()), idLongerThanTheBlob.size()),
       "Earlier edits could not be read"},
      {encodeArchiveBlob("", {}), "The plugin could not restore earlier edits"},  // read, but empty
      {encodeArchiveBlob("org.lumetta.tests.ara.archive.1", {1, 2, 3}), "The plugin could not restore earlier edits"},
  };
  AraHost host;
  // Whether or not its archive was restored, each open still opens its one channel.
  for (const Case& c : cases) {
    const Json info = host.open({0}, "gain=0.75", c.archive);
    EXPECT_EQ(info["restoreError"].str(), c.restoreError) << c.archive;
    EXPECT_EQ(info["channels"].numVal, 1) << c.archive;
  }
}

TEST(AraSession, OpenReportsWhatIsWrong) {
  AraHost host;
  const std::string empty =
      host.folder().write("empty.wav", riff(chunk("fmt ", formatBody(3, 1, kAraRate, 4, 32)) + chunk("data", "")));
  const std::string zeroRate =
      host.folder().write("zero-rate.wav", riff(chunk("fmt ", formatBody(3, 1, 0, 4, 32)) +
                                                chunk("data", floatBytes(std::vector<float>(100)))));
  const std::string fifo = host.folder().file("pipe.wav");
  // A FIFO at a .wav path tests that a path which is not a regular file is refused.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string effectsId = testPluginId(lmtest::kGainClassId);
  auto openWith = [&](const std::string& pluginId, const std::string& path, Json channels) {
    return host.request(Json{{"cmd", "araOpen"}, {"pluginId", pluginId}, {"path", path}, {"channels", channels}});
  };
  Json one = Json::makeArray();
  one.push(Json{{"channel", 0}});
  Json fourth = Json::makeArray();
  fourth.push(Json{{"channel", 0}});
  // File channel index 3 is reported as the one-based "Channel 4", because the file has only three
  // channels.
  fourth.push(Json{{"channel", 3}});
  Json tooMany = Json::makeArray();
  // This makes one spec more than kAraMaxSources allows.
  for (size_t i = 0; i <= kAraMaxSources; ++i) tooMany.push(Json{{"channel", 0}});
  struct Case {
    std::string pluginId, path;
    Json channels;
    std::string error;
  } cases[] = {
      {kTestAraId, host.folder().file("missing.wav"), one, "Cannot open the file"},
      {kTestAraId, host.path(), Json::makeArray(), "No channel was picked"},
      {kTestAraId, host.path(), fourth, "Channel 4 does not exist in this file"},
      {kTestAraId, empty, one, "The file has no audio"},
      {kTestAraId, zeroRate, one, "The file has no sample rate"},
      {kTestAraId, fifo, one, "Not a regular file"},
      {kTestAraId, host.path(), tooMany, "At most 256 channels can be picked"},
      {effectsId, host.path(), one, "This plugin has no ARA support in its VST3 version"},
      {"vst3:/nowhere/Missing.vst3|" + std::string(lmtest::kAraEffectClassId), host.path(), one,
       "Plugin is not installed on this computer"},
      {"au:aufx:lmga:lmts", host.path(), one, "Plugin is not installed on this computer"},
  };
  for (const Case& c : cases) EXPECT_EQ(errorOf(openWith(c.pluginId, c.path, c.channels)), c.error) << c.error;
}

TEST(AraSession, AGenerationNewerThanSupportedIsRefused) {
  // The environment variable picks the ARA generation the server asks for; 7 is above what the
  // server supports.
  AraHost host({"LM_ARA_GENERATION=7"});
  EXPECT_EQ(errorOf(host.open({0})), "This plugin needs a newer version of ARA than Lumetta supports");
}

// A generation the factory does not cover is never asked for: it would be ARA API misuse that
// a validating plugin answers by aborting.
TEST(AraSession, AGenerationBelowThePluginsLowestIsRefused) {
  struct Case {
    const char* lowest;
    const char* asked;
  } cases[] = {{"4", "3"}, {"5", "4"}};
  for (const Case& c : cases) {
    AraHost host(
        {std::string("LM_TEST_ARA_LOWEST_GENERATION=") + c.lowest, std::string("LM_ARA_GENERATION=") + c.asked});
    EXPECT_EQ(errorOf(host.open({0})), "This plugin does not support the ARA version asked for") << c.asked;
  }
}

// A misspelt generation is named, not read as generation 0 or as the number it starts with.
TEST(AraSession, AGenerationThatIsNoWholeNumberIsRefused) {
  // Trailing text and an out-of-range number are refused like plain letters, and the reply quotes
  // the text as given.
  for (const char* asked : {"abc", "4x", "99999999999"}) {
    AraHost host({std::string("LM_ARA_GENERATION=") + asked});
    EXPECT_EQ(errorOf(host.open({0})), std::string("LM_ARA_GENERATION is not a whole number: ") + asked);
  }
}

// Blocks carry at most what one frame of the protocol can: with the most sources a session
// takes, a frame short of the usual cap.
TEST(AraSession, RenderBlocksFitInOneFrameWithTheMostSources) {
  AraHost host;
  // All kAraMaxSources sources read file channel 0, which is allowed, as the duplicate-channel
  // test shows.
  ASSERT_FALSE(host.open(std::vector<uint32_t>(kAraMaxSources, 0)).has("error"));
  ASSERT_FALSE(host.request(Json{{"cmd", "araRenderBegin"}}).has("error"));
  const RenderedBlock block = host.renderBlock(Json(100000));
  EXPECT_EQ(block.header.channels, kAraMaxSources);
  // Integer division keeps frames times channels within kMaxAudioBlockFrames, so the block fits in
  // one protocol frame.
  EXPECT_EQ(block.header.frames, kMaxAudioBlockFrames / kAraMaxSources);
  EXPECT_EQ(block.samples.size(), size_t(block.header.frames) * kAraMaxSources);
}

// The transport stays within the file: a locate before its start or past its end lands on
// the nearest end.
TEST(AraSession, LocateIsClampedToTheFile) {
  AraHost host;
  host.open({0});
  // -5 lands on 0, 1e12 lands on the file's 5000 frames, and positions inside the file stay as
  // asked.
  const std::pair<double, double> steps[] = {{-5, 0}, {100, 100}, {1e12, kAraFileFrames}, {2500, 2500}};
  for (const auto& [frame, position] : steps) {
    // Clearing the events keeps a report from an earlier step from satisfying this step's wait.
    host.client().events().clear();
    EXPECT_EQ(host.request(Json{{"cmd", "araLocate"}, {"frame", frame}}).dump(), "{}");
    EXPECT_TRUE(host.waitForEvent([position = position](const Json& e) {
      return e["event"].str() == "araTransport" && e["position"].numVal == position;
    })) << frame;
  }
}

// Without a display the editor closes as soon as it is asked for, so its "editorClosed" races
// the reply to "araOpenEditor": the reply must still come first, every time.
TEST(AraSession, EditorClosedNeverOvertakesTheOpenEditorReply) {
  // An empty DISPLAY leaves the server with no display, so every editor it opens closes at once.
  AraHost host({"DISPLAY="});
  host.open({0});
  for (int attempt = 0; attempt < 30; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    // The request is sent without waiting, so the frames that follow can be read one at a time in
    // the order they come.
    const uint32_t id = host.client().send(Json{{"cmd", "araOpenEditor"}, {"index", 0}});
    bool replied = false;
    for (Frame frame; !replied;) {
      ASSERT_TRUE(host.client().readNext(frame));
      const std::string payload(frame.payload.begin(), frame.payload.end());
      // Frames are read until the JSON reply whose id matches the request; none of them may carry
      // editorClosed.
      replied = frame.kind == kFrameJson && frame.id == id;
      ASSERT_EQ(payload.find("editorClosed"), std::string::npos) << "before the reply";
    }
    // Reading on until the editorClosed event itself leaves nothing pending for the next attempt.
    for (Frame frame; ;) {
      ASSERT_TRUE(host.client().readNext(frame));
      if (std::string(frame.payload.begin(), frame.payload.end()) == R"({"event":"editorClosed","index":0})") break;
    }
  }
}

TEST(AraSession, ResumeKeepsTheFileOnlyWhenItsAudioIsTheSameShape) {
  AraHost host;
  host.open({0, 1});
  // A mono file with the same frame count differs from the take only in its channel count.
  const std::string mono =
      host.folder().write("mono.wav", riff(chunk("fmt ", formatBody(3, 1, kAraRate, 4, 32)) +
                                           chunk("data", floatBytes(std::vector<float>(kAraFileFrames)))));
  struct Step {
    std::string cmd, path, reply;
  } steps[] = {
      {"araResume", "", "{}"},
      {"araSuspend", "", "{}"},
      {"araResume", host.folder().file("missing.wav"), R"({"error":"Cannot open the file"})"},
      {"araSuspend", "", "{}"},
      {"araResume", mono, R"({"error":"The file's audio changed while it was open in the plugin"})"},
      {"araSuspend", "", "{}"},
      {"araResume", host.path(), "{}"},
  };
  for (const Step& s : steps)
    EXPECT_EQ(host.request(Json{{"cmd", s.cmd}, {"path", s.path}}).dump(), s.reply) << s.cmd << " " << s.path;
  // After a failed resume and a good one, the session renders the original take unchanged.
  expectRender(host.renderAll(1024), {0, 1}, lmtest::kAraDefaultGain, "after resuming");
}

TEST(AraSession, TracesThePluginsCallsWhenAsked) {
  AraHost host({"LM_ARA_TRACE=1"});
  host.open({0});
  // The wait for analysis to complete lets the trace's analysis lines appear before the log is
  // read.
  host.waitForEvent([](const Json& e) { return e["state"].str() == "completed"; });
  host.request(Json{{"cmd", "araRenderBegin"}});
  host.renderBlock(Json(1024));
  const std::string log = readFile(host.folder().file("stderr.txt"));
  // The factory line shows the test plug-in offering generations 4 to 6 and the server asking for
  // 4.
  for (const char* line : {"[ara] factory LM Test ARA generations 4..6, asking 4\n", "[ara] createAudioReader source 0 64bit 0\n",
                           "[ara] readAudioSamples 0 +1024\n", "[ara] analysis started 0.00\n",
                           "[ara] analysis completed 1.00\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line << log;
}

TEST(AraSession, AFactorysLowestGenerationIsAskedForFromTwoPointZeroFinalOn) {
  struct Case {
    const char* lowest;
    const char* asked;
  } cases[] = {{"3", "asking 4"}, {"4", "asking 4"}, {"5", "asking 5"}};
  for (const Case& c : cases) {
    AraHost host({"LM_ARA_TRACE=1", std::string("LM_TEST_ARA_LOWEST_GENERATION=") + c.lowest});
    EXPECT_FALSE(host.open({0}).has("error")) << c.lowest;
    EXPECT_NE(readFile(host.folder().file("stderr.txt")).find(c.asked), std::string::npos) << c.lowest;
  }
}

TEST(AraSession, TwoSpecsNamingTheSameChannelMakeTwoSources) {
  AraHost host;
  // Naming one channel twice gives two sources, and each renders that same channel.
  EXPECT_EQ(host.open({1, 1})["channels"].numVal, 2);
  expectRender(host.renderAll(1024), {1, 1}, lmtest::kAraDefaultGain, "same channel");
}

TEST(AraSession, SamplesOfSixtyFourBitFilesReachThePluginAsDoubles) {
  AraHost host({"LM_ARA_TRACE=1"});
  std::vector<double> samples;
  // The 1e-12 * n offset only survives in doubles. Comparing against float(samples[n]) checks that
  // the 64-bit samples were converted once, at the plug-in.
  for (uint32_t n = 0; n < kAraFileFrames; ++n) samples.push_back(araFileSample(0, n) + 1e-12 * n);
  Json request = host.openRequest({0});
  // formatBody(3, 1, rate, 8, 64) describes one channel of 8-byte floats.
  request.set("path", host.folder().write("double.wav", riff(chunk("fmt ", formatBody(3, 1, kAraRate, 8, 64)) +
                                                             chunk("data", floatBytes(samples)))));
  ASSERT_FALSE(host.request(request).has("error"));
  const std::vector<float> rendered = host.renderAll(1024);
  ASSERT_GE(rendered.size(), samples.size());
  for (uint32_t n = 0; n < kAraFileFrames; ++n)
    ASSERT_NEAR(rendered[n], float(samples[n]) * lmtest::kAraDefaultGain, 1e-6) << n;
  EXPECT_NE(readFile(host.folder().file("stderr.txt")).find("createAudioReader source 0 64bit 1"), std::string::npos);
}

TEST(AraSession, DocumentChangesAreAnnouncedOnceUntilTheNextArchive) {
  AraHost host;
  host.open({0, 1}, "changeEachUpdate");
  auto changes = [&] {
    return std::count_if(host.client().events().begin(), host.client().events().end(),
                         [](const Json& e) { return e["event"].str() == "araDocumentChanged"; });
  };
  // Analysis completes three model updates after it starts, each update a change.
  ASSERT_TRUE(host.waitForEvent([](const Json& e) {
    // The wait is on source 1, which waits until both sources have finished their updates.
    return e["event"].str() == "araAnalysis" && e["index"].numVal == 1 && e["state"].str() == "completed";
  }));
  // Many updates changed the document, but only one notice was sent.
  EXPECT_EQ(changes(), 1);
  EXPECT_FALSE(host.request(Json{{"cmd", "araGetArchive"}}).has("error"));
  EXPECT_TRUE(eventually([&] {
    // araMonitor keeps the host talking so the re-armed notice is read.
    host.request(Json{{"cmd", "araMonitor"}, {"index", -1}});
    return changes() == 2;
  })) << "the archive arms the notice again";
}

TEST(AraSession, ShutdownTearsTheOpenSessionDown) {
  AraHost host;
  host.open({0, 1});
  // Playback is left running, so shutdown has to stop the audition as well as close the session.
  EXPECT_EQ(host.request(Json{{"cmd", "araPlay"}}).dump(), "{}");
  // shutdown marks the host as shut down, so the destructor sends no araClose to a server that has
  // ended.
  EXPECT_EQ(host.shutdown(), 0);
}

TEST(AraCommands, RouteByNameAndSession) {
  AraHost host;
  struct Step {
    Json request;
    std::string reply;
  } steps[] = {
      {Json{{"cmd", "araPlay"}}, R"({"error":"No ARA session is open"})"},
      {Json{{"cmd", "araSomething"}}, R"({"error":"No ARA session is open"})"},
      {Json{{"cmd", "araClose"}}, "{}"},
  };
  for (const Step& s : steps) EXPECT_EQ(host.request(s.request).dump(), s.reply) << s.request.dump();
  host.open({0});
  // Once a session is open, an unrecognised ara command is reported as unknown instead of as a
  // missing session.
  EXPECT_EQ(host.request(Json{{"cmd", "araSomething"}}).dump(), R"({"error":"Unknown command: araSomething"})");
  EXPECT_EQ(host.request(Json{{"cmd", "araStop"}}).dump(), "{}");
  // The session opened above is gone after this failed open, as the next request shows.
  EXPECT_EQ(errorOf(host.request(Json{{"cmd", "araOpen"}, {"pluginId", kTestAraId}, {"path", "/nowhere.wav"}})),
            "Cannot open the file");
  EXPECT_EQ(errorOf(host.request(Json{{"cmd", "araPlay"}})), "No ARA session is open")
      << "a failed open leaves no session";
}

TEST(AraSession, ReportsAnalysisInOrderForEverySource) {
  AraHost host;
  host.open({0, 1});
  ASSERT_TRUE(host.waitForEvent([](const Json& e) {
    return e["event"].str() == "araAnalysis" && e["index"].numVal == 1 && e["state"].str() == "completed";
  }));
  std::vector<std::string> states;
  for (const Json& e : host.client().events())
    if (e["event"].str() == "araAnalysis" && e["index"].numVal == 1)
      states.push_back(e["state"].str() + " " + Json(e["value"].numVal).dump());
  // Source 1's analysis reports start, one update at 0.5, and completion, in that order.
  EXPECT_EQ(states, (std::vector<std::string>{"started 0", "updated 0.5", "completed 1"}));
}

TEST(AraSession, ThePluginsTransportRequestsReachTheApplication) {
  AraHost host;
  host.open({0}, "requestPlay");
  EXPECT_TRUE(host.waitForEvent([](const Json& e) { return e["event"].str() == "araTransport" && e["playing"].boolVal; }))
      << "nothing but the plug-in starts playback here";
}

TEST(AraSession, AuditionAdvancesAndStopsAtTheEnd) {
  AraHost host;
  host.open({0, 1});
  EXPECT_EQ(host.request(Json{{"cmd", "araPlay"}}).dump(), "{}");
  ASSERT_TRUE(host.waitForEvent([](const Json& e) {
    // The wait ends on the report that playback stopped at or past the file's end.
    return e["event"].str() == "araTransport" && !e["playing"].boolVal && e["position"].numVal >= kAraFileFrames;
  }));
  double last = -1;
  for (const Json& e : host.client().events()) {
    if (e["event"].str() != "araTransport") continue;
    // Positions never go backwards during the audition.
    EXPECT_GE(e["position"].numVal, last) << "the position only advances";
    last = e["position"].numVal;
  }
  // The last report is exactly the file's end: playback stops there and does not run past it.
  EXPECT_EQ(last, kAraFileFrames);
}

}  // namespace
}  // namespace lm::test
