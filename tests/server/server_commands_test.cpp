// The plugin-server commands that need no loadable plugin, over the real pipes.
#include <gtest/gtest.h>

#include "tests/support/host_process.h"

namespace lm::test {
namespace {

// Each test gets its own fixture, so SetUp starts a fresh server process and no state carries from
// one test to the next. ask sends one JSON request and returns its reply. prepare always asks for
// 512 frames at most.
class ServerCommands : public ::testing::Test {
 protected:
  void SetUp() override { host = startHost(); }
  Json ask(const Json& request) { return host->request(request); }
  // The rate is taken as Json rather than a number so that a test can also send a string or a null
  // rate.
  Json prepare(Json rate, uint32_t channels = 2) {
    return ask(Json{{"cmd", "prepare"}, {"sampleRate", rate}, {"maxFrames", 512}, {"channels", channels}});
  }
  // Holds whatever startHost returned, including a failed start that startHost has already
  // reported.
  std::unique_ptr<HostClient> host;
};

TEST_F(ServerCommands, PrepareSampleRateLimits) {
  // The cases bracket the accepted range at both ends: 7999 and 768001 are refused while 8000 and
  // 768000 pass. A numeric string or a null rate is refused rather than converted.
  struct Case {
    Json rate;
    bool accepted;
  } cases[] = {{7999, false}, {8000, true}, {768000, true}, {768001, false}, {"48000", false}, {Json(), false}};
  for (const auto& c : cases) {
    Json answer = prepare(c.rate);
    // With no chain loaded, an accepted prepare answers exactly {"latency":0}. The rate is
    // streamed into the message to name the failing case.
    if (c.accepted)
      EXPECT_EQ(answer.dump(), R"({"latency":0})") << c.rate.dump();
    else
      EXPECT_EQ(errorOf(answer), "Unsupported sample rate") << c.rate.dump();
  }
}

TEST_F(ServerCommands, PreparedChannelCountGovernsAudioBlocks) {
  ASSERT_EQ(prepare(48000, 2).dump(), R"({"latency":0})");
  std::vector<float> samples = {0.5f, -0.5f, 0.25f, -0.25f, 1.0f, -1.0f};
  Frame reply;
  // sendAudio returns the frame id that waitFor matches against. Two channels of three frames take
  // all six floats.
  ASSERT_TRUE(host->waitFor(host->sendAudio(2, 3, 0.0, samples.data()), reply));
  ASSERT_EQ(reply.kind, kFrameAudio);
  // The size is checked before any float past the header is read. audioBlockSize(2, 3) covers the
  // header plus six floats.
  ASSERT_EQ(reply.payload.size(), audioBlockSize(2, 3));
  const float* out = reinterpret_cast<const float*>(reply.payload.data() + kAudioBlockHeaderSize);
  EXPECT_EQ(std::vector<float>(out, out + 6), samples);  // no chains: the block passes unchanged

  // Once the server is prepared for two channels, a zero-channel block is answered with a JSON
  // error instead of audio. That is why the payload is parsed as JSON.
  ASSERT_TRUE(host->waitFor(host->sendAudio(0, 3, 0.0, nullptr), reply));
  std::string err;
  EXPECT_EQ(errorOf(Json::parse(std::string(reply.payload.begin(), reply.payload.end()), err)),
            "Audio block channel count does not match prepare");
}

// The block limit only sizes the engine's work planes; an absurd one must not take the server down.
TEST_F(ServerCommands, HugeBlockLimitIsSurvived) {
  // A maxFrames of 4e9 is still answered with latency 0. The following mono block of 100000
  // frames, far beyond the fixture's 512, still gets an audio reply.
  Json answer = ask(Json{{"cmd", "prepare"}, {"sampleRate", 48000}, {"maxFrames", 4e9}, {"channels", 1}});
  EXPECT_EQ(answer.dump(), R"({"latency":0})");
  std::vector<float> samples(100000, 0.5f);
  Frame reply;
  ASSERT_TRUE(host->waitFor(host->sendAudio(1, 100000, 0.0, samples.data()), reply));
  EXPECT_EQ(reply.kind, kFrameAudio);
}

// A channel count beyond the bound is refused before anything is allocated for it: the server
// answers and keeps its previous preparation.
TEST_F(ServerCommands, ChannelCountAboveTheBoundIsRefused) {
  ASSERT_EQ(prepare(48000, 2).dump(), R"({"latency":0})");
  // Both counts lie above 65536 and each must be refused. The two-channel block afterwards gets
  // audio back, showing that the earlier preparation stayed in force.
  for (double channels : {4000000000.0, 65537.0}) {
    Json answer = ask(Json{{"cmd", "prepare"}, {"sampleRate", 48000}, {"channels", channels}});
    EXPECT_EQ(errorOf(answer), "Unsupported channel count: at most 65536") << channels;
  }
  std::vector<float> samples = {0.5f, -0.5f};
  Frame reply;
  ASSERT_TRUE(host->waitFor(host->sendAudio(2, 1, 0.0, samples.data()), reply));
  EXPECT_EQ(reply.kind, kFrameAudio);
  // 65536 itself is accepted, so the bound is inclusive.
  EXPECT_EQ(prepare(48000, 65536).dump(), R"({"latency":0})");
}

// Every insert fails for its own reason, yet setChain as a whole succeeds and reports one result
// per insert, in request order.
TEST_F(ServerCommands, SetChainWithUnloadablePluginsReportsPerInsert) {
  prepare(48000, 2);
  Json inserts = Json::makeArray();
  inserts.push(Json{{"slotId", "a"}, {"pluginId", "au:aufx:dely:appl"}});
  inserts.push(Json{{"slotId", "b"}, {"pluginId", "ladspa:whatever"}});
  inserts.push(Json{{"slotId", "c"}, {"pluginId", "au:bad"}});
  // An entry that is not an object gets no result, which is why four entries yield three results.
  inserts.push("not an insert");
  Json channels = Json::makeArray();
  channels.push(0).push(1);
  Json answer = ask(Json{{"cmd", "setChain"}, {"channel", 0}, {"channels", channels}, {"inserts", inserts}});
  ASSERT_FALSE(answer.has("error")) << answer.dump();
  const auto& results = answer["inserts"].array();
  ASSERT_EQ(results.size(), 3u);
  // In order: a well-formed Audio Unit id that is not installed, a format this machine does not
  // support, and an Audio Unit id that does not parse.
  const char* expected[][2] = {{"a", "Plugin is not installed on this computer"},
                               {"b", "This plugin format is not supported on this computer"},
                               {"c", "Malformed Audio Unit id: au:bad"}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(results[i]["slotId"].str(), expected[i][0]);
    EXPECT_EQ(results[i]["ok"].kind, Json::Bool);
    EXPECT_FALSE(results[i]["ok"].boolVal);
    EXPECT_EQ(results[i]["error"].str(), expected[i][1]);
  }
  // With no plugin loaded, both latency figures stay 0.
  EXPECT_EQ(answer["latency"].numVal, 0);
  EXPECT_EQ(answer["chainLatency"].numVal, 0);
}

// A gain that is not a finite 32-bit float would make every later block non-finite, so the
// whole list is refused and the gains in force stay.
TEST_F(ServerCommands, NonFiniteInputGainsAreRefused) {
  prepare(48000, 2);
  Json channels = Json::makeArray();
  channels.push(0).push(1);
  Json inserts = Json::makeArray();
  inserts.push(Json{{"slotId", "a"}, {"pluginId", "au:aufx:dely:appl"}});  // the chain stays without a plugin
  // This setChain creates the chain on channels 0 and 1 that setInputGains addresses, even though
  // its plugin never loads.
  ask(Json{{"cmd", "setChain"}, {"channel", 0}, {"channels", channels}, {"inserts", inserts}});
  auto gains = [](double left, double right) {
    Json list = Json::makeArray();
    list.push(left).push(right);
    return Json{{"cmd", "setInputGains"}, {"channel", 0}, {"gains", list}};
  };
  // 0.5 on both channels is accepted with an empty object. It is the gain the output is checked
  // against at the end.
  EXPECT_EQ(ask(gains(0.5, 0.5)).dump(), "{}");
  // 1e39 and -1e39 are finite doubles beyond the float range of about 3.4e38, and 1e300 lies far
  // beyond it. Each one refuses the whole list.
  for (double huge : {1e39, -1e39, 1e300})
    EXPECT_EQ(errorOf(ask(gains(1, huge))), "Input gains must be finite 32-bit numbers") << huge;
  // The raw text carries the bare token inf and goes out as its own frame with id 77. The gains
  // error in the reply shows the server parsed the request and refused the value as a gain.
  const std::string infinite = R"({"cmd":"setInputGains","channel":0,"gains":[inf,1]})";
  uint32_t id = 77;
  ASSERT_TRUE(host->sendFrame(kFrameJson, id, infinite.data(), infinite.size()));
  Frame frame;
  ASSERT_TRUE(host->waitFor(id, frame));
  std::string err;
  EXPECT_EQ(errorOf(Json::parse(std::string(frame.payload.begin(), frame.payload.end()), err)),
            "Input gains must be finite 32-bit numbers");

  // An input of all ones makes the output equal the gain in force. The last two samples of the
  // 256-frame block must show the accepted 0.5, not a refused value.
  std::vector<float> samples(2 * 256, 1.0f);
  ASSERT_TRUE(host->waitFor(host->sendAudio(2, 256, 0.0, samples.data()), frame));
  ASSERT_EQ(frame.kind, kFrameAudio);
  const float* out = reinterpret_cast<const float*>(frame.payload.data() + kAudioBlockHeaderSize);
  EXPECT_EQ(out[2 * 255], 0.5f);  // the ramp to the last accepted gains has ended
  EXPECT_EQ(out[2 * 255 + 1], 0.5f);
}

TEST_F(ServerCommands, EmptySetChainRemovesTheChain) {
  prepare(48000, 2);
  Json channels = Json::makeArray();
  channels.push(0);
  Json one = Json::makeArray();
  one.push(Json{{"slotId", "a"}, {"pluginId", "au:aufx:dely:appl"}});
  ask(Json{{"cmd", "setChain"}, {"channel", 0}, {"channels", channels}, {"inserts", one}});
  // While the chain exists, setBypass on channel 0 answers {}. The same request after the empty
  // setChain answers "No such insert", which proves the chain is gone.
  EXPECT_EQ(ask(Json{{"cmd", "setBypass"}, {"channel", 0}, {"bypass", true}}).dump(), "{}");

  // An empty inserts list with no channels key is accepted and reports zero latencies and no
  // insert results.
  EXPECT_EQ(ask(Json{{"cmd", "setChain"}, {"channel", 0}, {"inserts", Json::makeArray()}}).dump(),
            R"({"chainLatency":0,"inserts":[],"latency":0})");
  EXPECT_EQ(errorOf(ask(Json{{"cmd", "setBypass"}, {"channel", 0}, {"bypass", true}})), "No such insert");
}

// Nothing exists at channel 3 or at slot x. Commands that must find a chain or an insert refuse,
// while closeEditor, clearChain and reset answer without an error.
TEST_F(ServerCommands, AddressingErrors) {
  prepare(48000, 2);
  struct Case {
    Json request;
    std::string error;  // empty: the reply is {}
  } cases[] = {
      {Json{{"cmd", "setBypass"}, {"channel", 3}}, "No such insert"},
      {Json{{"cmd", "setBypass"}, {"channel", 3}, {"slotId", "x"}}, "No such insert"},
      {Json{{"cmd", "setInputGains"}, {"channel", 3}}, "No such chain"},
      {Json{{"cmd", "openEditor"}, {"channel", 3}, {"slotId", "x"}}, "No such insert"},
      {Json{{"cmd", "getState"}, {"slotId", "x"}}, "No such insert"},
      {Json{{"cmd", "setState"}, {"slotId", "x"}, {"state", "AAAA"}}, "No such insert"},
      {Json{{"cmd", "closeEditor"}, {"channel", 3}, {"slotId", "x"}}, ""},
      {Json{{"cmd", "clearChain"}, {"channel", 3}}, ""},
      {Json{{"cmd", "reset"}}, ""},
  };
  for (const auto& c : cases) {
    Json answer = ask(c.request);
    if (c.error.empty())
      EXPECT_FALSE(answer.has("error")) << c.request.dump() << " -> " << answer.dump();
    else
      EXPECT_EQ(errorOf(answer), c.error) << c.request.dump();
  }
}

TEST_F(ServerCommands, ClearCommandsReportLatency) {
  // The clear commands report latency even before any prepare, and even for channel 9, where no
  // chain exists.
  EXPECT_EQ(ask(Json{{"cmd", "clearAll"}}).dump(), R"({"latency":0})");
  EXPECT_EQ(ask(Json{{"cmd", "clearChain"}, {"channel", 9}}).dump(), R"({"latency":0})");
}

TEST_F(ServerCommands, ShutdownRepliesThenEnds) {
  prepare(48000, 2);
  // shutdown writes its {} reply before the process exits, and wait then returns exit status 0.
  EXPECT_EQ(ask(Json{{"cmd", "shutdown"}}).dump(), "{}");
  EXPECT_EQ(host->wait(), 0);
}

}  // namespace
}  // namespace lm::test
