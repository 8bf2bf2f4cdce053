// Every channel leaves the engine exactly the total latency late: impulses in, arrivals out.
#include <gtest/gtest.h>

#include "tests/engine/engine_fixture.h"

namespace lm::test {
namespace {

class Latency : public EngineTest {
 protected:
  // Registers a fake that delays by `latency` and scales by `gain`.
  void addDelay(const std::string& id, uint32_t latency, float gain = 1.0f) {
    host.add(id, {.gain = gain, .latency = latency});
  }
  // Mix parameters sending every channel at gain 1 into every plane of every mix chain.
  std::vector<float> fullSends(uint32_t channels) {
    // Nine floats per channel, all 1, passed as process's mixParams on every block.
    std::vector<float> params(9 * channels, 1.0f);
    return params;
  }
};

// Where a chain's input starts and its output ends: its input latency and its chain latency.
struct ChainTiming {
  // The chain's key as set in its ChainRequest.
  uint32_t key;
  // Compared with findChain(key)->inputLatency.
  uint32_t input;
  // Compared with channelLatency(key).
  uint32_t output;
};

// Chains in every arrangement the engine accepts, each with delay plugins ("d" and the
// latency; "d64" doubles the level) or two-output decoders of 5 and 10 samples (output k is
// k + 1 times input 0). Mix buses get every channel sent at gain 1 into every plane.
TEST_F(Latency, EveryChannelLeavesAtTheReportedTotal) {
  struct Arrangement {
    const char* name;
    uint32_t channels;
    std::vector<ChainRequest> chains;
    // The engine latency expected, and the frame at which every channel's impulse must arrive.
    uint32_t total;
    // Only chains whose timing is worth checking are listed; empty checks none.
    std::vector<ChainTiming> timings{};
    std::vector<float> levels;  // per channel, the sample at the total
  };
  // Traced cases: in the group case channel chains of 10 and 30 feed the group, so its input
  // starts at 30 and ends at 35; a second stage on a 50 chain starts at 50 and ends at 70; the
  // idle d64 chain and the chain naming channel 5 add nothing to the total; and a source sent
  // twice, or two sources sent at gain 1, sum to level 2 on the bus channel.
  const Arrangement arrangements[] = {
      {"one chain, the other channel unclaimed", 2,
       {{.key = 0, .channels = {0}, .inserts = {slot("a", "d100")}}},
       100, {{0, 0, 100}}, {1, 1}},
      {"group aligning the channel chains that feed it", 2,
       {{.key = 0, .channels = {0}, .inserts = {slot("a", "d10")}},
        {.key = 1, .channels = {1}, .inserts = {slot("a", "d30")}},
        {.key = 0x10000, .channels = {0, 1}, .inserts = {slot("a", "d5")}}},
       35, {{0x10000, 30, 35}}, {1, 1}},
      {"idle chain, neither counted nor run", 2,
       {{.key = 0, .channels = {0}, .inserts = {slot("a", "d64")}, .idle = true},
        {.key = 1, .channels = {1}, .inserts = {slot("a", "d32")}}},
       32, {}, {1, 1}},
      {"chain naming a channel outside the block, never run", 3,
       {{.key = 0, .channels = {0, 5}, .inserts = {slot("a", "d100")}},
        {.key = 1, .channels = {1}, .inserts = {slot("a", "d10")}}},
       10, {}, {1, 1, 1}},
      {"second stage starting where its base chain ends", 4,
       {{.key = 3, .channels = {3}, .inserts = {slot("a", "d50")}},
        {.key = 0x40000003, .channels = {3}, .inserts = {slot("a", "d20")}}},
       70, {{0x40000003, 50, 70}}, {1, 1, 1, 1}},
      {"second stage on its base chain, a longer chain elsewhere", 4,
       {{.key = 0, .channels = {0}, .inserts = {slot("a", "d100")}},
        {.key = 3, .channels = {3}, .inserts = {slot("a", "d50")}},
        {.key = 0x40000003, .channels = {3}, .inserts = {slot("a", "d20")}}},
       100, {{0x40000003, 50, 70}}, {1, 1, 1, 1}},
      {"second stage aligning channels without a base chain", 5,
       {{.key = 4, .channels = {4}, .inserts = {slot("a", "d100")}},
        {.key = 0x40000003, .channels = {3, 4}, .inserts = {slot("a", "d10")}}},
       110, {{0x40000003, 100, 110}}, {1, 1, 1, 1, 1}},
      {"group feeding a second stage, a longer chain elsewhere", 3,
       {{.key = 2, .channels = {2}, .inserts = {slot("a", "d100")}},
        {.key = 0x10000, .channels = {0, 1}, .inserts = {slot("a", "d10")}},
        {.key = 0x40010000, .channels = {0, 1}, .inserts = {slot("a", "d20")}}},
       100, {{0x40010000, 10, 30}}, {1, 1, 1}},
      {"channel of a chain also feeding a group", 3,
       {{.key = 0, .channels = {0, 1}, .inserts = {slot("a", "d10")}},
        {.key = 0x10000, .channels = {0, 2}, .inserts = {slot("a", "d5")}}},
       15, {{0x10000, 10, 15}}, {1, 1, 1}},
      {"mix-range chain without sources after a group on one of its channels", 3,
       {{.key = 0x10000, .channels = {0, 1}, .inserts = {slot("a", "d10")}},
        {.key = 0x20000, .channels = {1, 2}, .inserts = {slot("a", "d5")}}},
       15, {{0x20000, 10, 15}}, {1, 1, 1}},
      {"bus aligning its sources, their own channels delayed in place", 3,
       {{.key = 0, .channels = {0}, .inserts = {slot("a", "d10")}},
        {.key = 0x20000, .channels = {2}, .inserts = {slot("a", "d5")}, .mixFrom = {{0, 1}}}},
       15, {{0x20000, 10, 15}}, {1, 1, 2}},
      {"channel of a chain sent alone to a bus", 3,
       {{.key = 0, .channels = {0, 1}, .inserts = {slot("a", "d10")}},
        {.key = 0x20000, .channels = {2}, .inserts = {slot("a", "d5")}, .mixFrom = {{0}}}},
       15, {{0x20000, 10, 15}}, {1, 1, 1}},
      {"bus source on an idle chain", 2,
       {{.key = 0, .channels = {0}, .inserts = {slot("a", "d20")}, .idle = true},
        {.key = 0x20000, .channels = {1}, .inserts = {slot("a", "d8")}, .mixFrom = {{0}}}},
       8, {}, {1, 1}},
      {"source sent to two buses", 4,
       {{.key = 0, .channels = {0}, .inserts = {slot("a", "d0")}},
        {.key = 0x20000, .channels = {2}, .inserts = {slot("a", "d100")}, .mixFrom = {{0}}},
        {.key = 0x20001, .channels = {3}, .inserts = {slot("a", "d0")}, .mixFrom = {{0}}}},
       100, {}, {1, 1, 1, 1}},
      {"source twice in one bus", 4,
       {{.key = 0, .channels = {0}, .inserts = {slot("a", "d0")}},
        {.key = 0x20000, .channels = {2}, .inserts = {slot("a", "d100")}, .mixFrom = {{0, 0}}}},
       100, {}, {1, 1, 2, 1}},
      {"group feeding a bus", 4,
       {{.key = 0x18000, .channels = {0, 1}, .inserts = {slot("a", "d100")}},
        {.key = 0x20000, .channels = {2, 3}, .inserts = {slot("a", "d0")}, .mixFrom = {{0, 1}}}},
       100, {{0x20000, 100, 100}}, {1, 1, 2, 2}},
      {"bus source also in a second-stage chain", 3,
       {{.key = 0, .channels = {0}, .inserts = {slot("a", "d10")}},
        {.key = 0x20000, .channels = {2}, .inserts = {slot("a", "d30")}, .mixFrom = {{0}}},
        {.key = 0x40000000, .channels = {0}, .inserts = {slot("a", "d30")}}},
       40, {{0x20000, 10, 40}, {0x40000000, 10, 40}}, {1, 1, 1}},
      {"second stage on a bus", 3,
       {{.key = 0, .channels = {0}, .inserts = {slot("a", "d10")}},
        {.key = 0x20000, .channels = {2}, .inserts = {slot("a", "d5")}, .mixFrom = {{0}}},
        {.key = 0x40020000, .channels = {2}, .inserts = {slot("a", "d7")}}},
       22, {{0x40020000, 15, 22}}, {1, 1, 1}},
      {"decoder chain whose raw outputs feed a channel chain", 4,
       {{.key = 0, .channels = {0, 1}, .inserts = {slot("a", "decoder10")}, .decoderOut = 2,
         .outChannels = {2, 3}},
        {.key = 2, .channels = {2}, .inserts = {slot("a", "d5")}}},
       15, {{2, 10, 15}}, {1, 2, 1, 2}},
      {"decoder chain with a second stage on its fold-down", 4,
       {{.key = 0, .channels = {0, 1}, .inserts = {slot("a", "decoder10")}, .decoderOut = 2,
         .outChannels = {2, 3}},
        {.key = 0x40000000, .channels = {0, 1}, .inserts = {slot("a", "d20")}}},
       30, {{0x40000000, 10, 30}}, {1, 2, 1, 2}},
      {"decoder group with a second stage on its fold-down", 4,
       {{.key = 0x10000, .channels = {0, 1}, .inserts = {slot("a", "decoder10")}, .outChannels = {2, 3},
         .outLayout = "stereo"},
        {.key = 0x40010000, .channels = {0, 1}, .inserts = {slot("a", "d20")}}},
       30, {{0x40010000, 10, 30}}, {1, 2, 1, 2}},
      {"keep-inputs decoder group fed by a chain", 4,
       {{.key = 0, .channels = {0}, .inserts = {slot("a", "d10")}},
        {.key = 0x10000, .channels = {0, 1}, .inserts = {slot("a", "decoder5")}, .outChannels = {2, 3},
         .outLayout = "stereo", .keepInputs = true}},
       15, {{0x10000, 10, 15}}, {1, 1, 1, 2}},
  };
  // Each delay is named "d" plus its latency, so "d30" delays by 30.
  for (uint32_t latency : {0, 5, 7, 8, 10, 20, 30, 32, 50, 100}) {
    std::string id = "d";
    // `+=` returns the extended id, so the same string names and registers the fake.
    addDelay(id += std::to_string(latency), latency);
  }
  // Doubles the level, so a level of 1 on an idle d64 channel shows that chain did not run.
  addDelay("d64", 64, 2.0f);
  host.add("decoder5", {.latency = 5, .decoderOutputs = 2});
  host.add("decoder10", {.latency = 10, .decoderOutputs = 2});

  for (const Arrangement& a : arrangements) {
    SCOPED_TRACE(a.name);
    // Each arrangement starts from no chains and a fresh prepare for its channel count.
    engine.clearAll();
    prepare(a.channels);
    // Goes through the fixture, which keeps each request for later resends.
    for (const ChainRequest& chain : a.chains) set(chain);
    EXPECT_EQ(engine.latency(), a.total);
    for (const ChainTiming& timing : a.timings) {
      // std::hex prints the key in failure messages the way the keys are written above.
      EXPECT_EQ(engine.findChain(timing.key)->inputLatency, timing.input) << std::hex << timing.key;
      EXPECT_EQ(engine.channelLatency(timing.key), timing.output) << std::hex << timing.key;
    }
    std::vector<float> sends = fullSends(a.channels);
    run(Block(a.channels, 512), 0, sends.data());  // commits the sends
    // Impulses sit at frame 0, so each channel's arrival frame is its delay through the engine.
    Block out = run(impulses(a.channels, 512), 0, sends.data());
    for (uint32_t c = 0; c < a.channels; ++c) {
      EXPECT_EQ(arrival(out, c), static_cast<int>(a.total)) << "channel " << c;
      // Checks the gain along the path as well as the timing.
      EXPECT_EQ(out.at(a.total, c), a.levels[c]) << "channel " << c;
    }
  }
}

TEST_F(Latency, ShorterChainIsPaddedAndBypassKeepsTheTiming) {
  prepare(2);
  addDelay("d64", 64, 2.0f);
  addDelay("d256", 256);
  set({.key = 0, .channels = {0}, .inserts = {slot("a", "d64")}});
  set({.key = 1, .channels = {1}, .inserts = {slot("a", "d256")}});
  // The longest chain sets the total; channel 0's 64-sample chain is padded by 192.
  EXPECT_EQ(engine.latency(), 256u);
  EXPECT_EQ(arrivals(2), (std::vector<int>{256, 256}));

  // Bypassing the insert must not change the reported latency or the arrival.
  engine.setInsertBypass(0, "a", true);
  EXPECT_EQ(engine.latency(), 256u);
  Block out = run(impulses(2, 512));
  EXPECT_EQ(arrival(out, 0), 256);
  EXPECT_EQ(out.at(256, 0), 1.0f);  // the bypassed gain did not run

  // Bypassing the longer chain still keeps both channels at 256.
  engine.setChainBypass(1, true);
  EXPECT_EQ(arrivals(2), (std::vector<int>{256, 256}));
}


TEST_F(Latency, LatencyChangeWhileStreamingIsPickedUpAtTheNextBlock) {
  prepare(1);
  addDelay("growing", 0);
  set({.key = 0, .inserts = {slot("a", "growing")}});
  // A first block with no change in latency.
  run(impulses(1, 64));
  EXPECT_FALSE(engine.takeLatencyChanged());

  // Changes the plugin's latency while the chain stays in place, as a plugin may between blocks.
  host.live("growing")->changeLatency(128);
  // 256 frames so an arrival at 128 falls inside the block.
  Block out = run(impulses(1, 256));
  EXPECT_TRUE(engine.takeLatencyChanged());
  // Taking the flag clears it, so a second take reports nothing.
  EXPECT_FALSE(engine.takeLatencyChanged());
  EXPECT_EQ(engine.latency(), 128u);
  EXPECT_EQ(arrival(out, 0), 128);

  // An unchanged latency on the next block raises no flag.
  run(impulses(1, 64));
  EXPECT_FALSE(engine.takeLatencyChanged());
}


// The watch follows the plugins as chains are rebuilt, removed and re-prepared: it must poll
// the instances that live now, never one that was destroyed.
TEST_F(Latency, WatchFollowsThePluginsThatLiveNow) {
  prepare(2);
  addDelay("first", 0);
  addDelay("second", 0);
  addDelay("other", 0);
  set({.key = 0, .channels = {0}, .inserts = {slot("a", "first")}});
  set({.key = 1, .channels = {1}, .inserts = {slot("a", "other")}});
  set({.key = 0, .channels = {0}, .inserts = {slot("a", "second")}});  // "first" is destroyed
  // Replacing key 0's chain destroys the earlier instance.
  ASSERT_EQ(host.live("first"), nullptr);
  host.live("second")->changeLatency(64);
  // The change on the new instance is seen, so the watch polls it and not the destroyed one.
  run(impulses(2, 128));
  EXPECT_TRUE(engine.takeLatencyChanged());
  EXPECT_EQ(engine.latency(), 64u);

  // Removing chain 0 leaves "other" as the only plugin; its 32 samples then pad channel 0 too.
  engine.clearChain(0);
  host.live("other")->changeLatency(32);
  EXPECT_EQ(arrivals(2), (std::vector<int>{32, 32}));
  EXPECT_TRUE(engine.takeLatencyChanged());

  // The next engine prepare fails through this plugin.
  host.live("other")->failNextPrepare();
  std::string warning;
  EXPECT_FALSE(engine.prepare(48000, 512, 2, warning, false));
  // After the failed prepare the engine reports no latency and passes impulses straight through.
  EXPECT_EQ(engine.latency(), 0u);
  EXPECT_EQ(arrivals(2), (std::vector<int>{0, 0}));
}


// A bypassed second-stage chain runs on its bypass delay; the channels it aligned, or the
// base chain it continued, must still leave at the total latency.
TEST_F(Latency, BypassingASecondStageChainKeepsTheTiming) {
  struct Case {
    const char* name;
    std::vector<ChainRequest> chains;
    uint32_t total;
  } cases[] = {
      {"unlinked",
       {{.key = 1, .channels = {1}, .inserts = {slot("a", "d100")}},
        {.key = 0x40000000, .channels = {0}, .inserts = {slot("a", "d0")}}},
       100},
      {"linked to its base chain",
       {{.key = 0, .channels = {0}, .inserts = {slot("a", "d10")}},
        {.key = 1, .channels = {1}, .inserts = {slot("a", "d10")}},
        {.key = 0x40000000, .channels = {0}, .inserts = {slot("a", "d50")}}},
       60},
  };
  // Each case starts empty; re-adding the delays replaces their configs with the same ones.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine.clearAll();
    prepare(2);
    addDelay("d0", 0);
    addDelay("d10", 10);
    addDelay("d50", 50);
    addDelay("d100", 100);
    for (const ChainRequest& chain : c.chains) set(chain);
    // Unlinked: a d0 stage on channel 0 beside a 100 chain gives 100; linked: a 10 base plus a 50
    // stage gives 60, and channel 1's 10 is padded by 50.
    const int total = static_cast<int>(c.total);
    EXPECT_EQ(arrivals(2), (std::vector<int>{total, total}));
    // Bypassing the second stage must keep both channels at the same total.
    engine.setChainBypass(0x40000000, true);
    EXPECT_EQ(arrivals(2), (std::vector<int>{total, total})) << "bypassed";
    engine.setChainBypass(0x40000000, false);
    EXPECT_EQ(arrivals(2), (std::vector<int>{total, total})) << "back in";
  }
}

}  // namespace
}  // namespace lm::test
