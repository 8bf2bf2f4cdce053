// Every channel leaves the engine exactly the total latency late: impulses in, arrivals out.
#include <gtest/gtest.h>

#include "tests/engine/engine_fixture.h"

namespace lm::test {
namespace {

class Latency : public EngineTest {
 protected:
  void addDelay(const std::string& id, uint32_t latency, float gain = 1.0f) {
    host.add(id, {.gain = gain, .latency = latency});
  }
  // Mix parameters sending every channel at gain 1 into plane 0 of every mix chain.
  std::vector<float> fullSends(uint32_t channels) {
    std::vector<float> params(9 * channels, 0.0f);
    for (uint32_t c = 0; c < channels; ++c) params[9 * c] = params[9 * c + 1] = 1.0f;
    return params;
  }
};

TEST_F(Latency, UnclaimedChannelIsDelayedLikeTheProcessedOne) {
  prepare(2);
  addDelay("d100", 100);
  set({.key = 0, .channels = {0}, .inserts = {slot("a", "d100")}});
  EXPECT_EQ(engine.latency(), 100u);
  EXPECT_EQ(engine.channelLatency(0), 100u);
  EXPECT_EQ(arrivals(2), (std::vector<int>{100, 100}));
}

TEST_F(Latency, ShorterChainIsPaddedAndBypassKeepsTheTiming) {
  prepare(2);
  addDelay("d64", 64, 2.0f);
  addDelay("d256", 256);
  set({.key = 0, .channels = {0}, .inserts = {slot("a", "d64")}});
  set({.key = 1, .channels = {1}, .inserts = {slot("a", "d256")}});
  EXPECT_EQ(engine.latency(), 256u);
  EXPECT_EQ(arrivals(2), (std::vector<int>{256, 256}));

  engine.setInsertBypass(0, "a", true);
  EXPECT_EQ(engine.latency(), 256u);
  Block out = run(impulses(2, 512));
  EXPECT_EQ(arrival(out, 0), 256);
  EXPECT_EQ(out.at(256, 0), 1.0f);  // the bypassed gain did not run

  engine.setChainBypass(1, true);
  EXPECT_EQ(arrivals(2), (std::vector<int>{256, 256}));
}

TEST_F(Latency, GroupChainAlignsTheChannelChainsThatFeedIt) {
  prepare(2);
  addDelay("d10", 10);
  addDelay("d30", 30);
  addDelay("d5", 5);
  set({.key = 0, .channels = {0}, .inserts = {slot("a", "d10")}});
  set({.key = 1, .channels = {1}, .inserts = {slot("a", "d30")}});
  set({.key = 0x10000, .channels = {0, 1}, .inserts = {slot("a", "d5")}});
  EXPECT_EQ(engine.latency(), 35u);
  EXPECT_EQ(engine.channelLatency(0x10000), 35u);
  EXPECT_EQ(engine.findChain(0x10000)->inputLatency, 30u);
  EXPECT_EQ(arrivals(2), (std::vector<int>{35, 35}));
}

TEST_F(Latency, LatencyChangeWhileStreamingIsPickedUpAtTheNextBlock) {
  prepare(1);
  addDelay("growing", 0);
  set({.key = 0, .inserts = {slot("a", "growing")}});
  run(impulses(1, 64));
  EXPECT_FALSE(engine.takeLatencyChanged());

  host.live("growing")->changeLatency(128);
  Block out = run(impulses(1, 256));
  EXPECT_TRUE(engine.takeLatencyChanged());
  EXPECT_FALSE(engine.takeLatencyChanged());
  EXPECT_EQ(engine.latency(), 128u);
  EXPECT_EQ(arrival(out, 0), 128);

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
  ASSERT_EQ(host.live("first"), nullptr);
  host.live("second")->changeLatency(64);
  run(impulses(2, 128));
  EXPECT_TRUE(engine.takeLatencyChanged());
  EXPECT_EQ(engine.latency(), 64u);

  engine.clearChain(0);
  host.live("other")->changeLatency(32);
  EXPECT_EQ(arrivals(2), (std::vector<int>{32, 32}));
  EXPECT_TRUE(engine.takeLatencyChanged());

  host.live("other")->failNextPrepare();
  std::string warning;
  EXPECT_FALSE(engine.prepare(48000, 512, 2, warning, false));
  EXPECT_EQ(engine.latency(), 0u);
  EXPECT_EQ(arrivals(2), (std::vector<int>{0, 0}));
}

TEST_F(Latency, IdleChainNeitherAddsLatencyNorRuns) {
  prepare(2);
  addDelay("d64", 64, 2.0f);
  addDelay("d32", 32);
  set({.key = 0, .channels = {0}, .inserts = {slot("a", "d64")}, .idle = true});
  set({.key = 1, .channels = {1}, .inserts = {slot("a", "d32")}});
  EXPECT_EQ(engine.latency(), 32u);
  Block out = run(impulses(2, 128));
  EXPECT_EQ(arrival(out, 0), 32);
  EXPECT_EQ(out.at(32, 0), 1.0f);
  EXPECT_EQ(arrival(out, 1), 32);
}

TEST_F(Latency, SecondStageChainStartsWhereItsBaseChainEnds) {
  prepare(4);
  addDelay("d50", 50);
  addDelay("d20", 20);
  addDelay("d100", 100);
  set({.key = 3, .channels = {3}, .inserts = {slot("a", "d50")}});
  set({.key = 0x40000003, .channels = {3}, .inserts = {slot("a", "d20")}});
  EXPECT_TRUE(engine.findChain(0x40000003)->linked);
  EXPECT_EQ(engine.findChain(0x40000003)->inputLatency, 50u);
  EXPECT_EQ(engine.channelLatency(0x40000003), 70u);
  EXPECT_EQ(arrivals(4), (std::vector<int>{70, 70, 70, 70}));

  set({.key = 0, .channels = {0}, .inserts = {slot("a", "d100")}});
  EXPECT_EQ(arrivals(4), (std::vector<int>{100, 100, 100, 100}));
}

// Without its base chain a second-stage chain takes channels of different latencies and
// must align them itself.
TEST_F(Latency, UnlinkedSecondStageChainAlignsItsChannels) {
  prepare(5);
  addDelay("d100", 100);
  addDelay("d10", 10);
  set({.key = 4, .channels = {4}, .inserts = {slot("a", "d100")}});
  set({.key = 0x40000003, .channels = {3, 4}, .inserts = {slot("a", "d10")}});
  EXPECT_FALSE(engine.findChain(0x40000003)->linked);
  EXPECT_EQ(engine.latency(), 110u);
  EXPECT_EQ(arrivals(5), (std::vector<int>{110, 110, 110, 110, 110}));
}

TEST_F(Latency, MixSourcesAreAlignedAndTheirOwnChannelsDelayedInPlace) {
  prepare(3);
  addDelay("d10", 10);
  addDelay("d5", 5);
  set({.key = 0, .channels = {0}, .inserts = {slot("a", "d10")}});
  set({.key = 0x20000, .channels = {2}, .inserts = {slot("a", "d5")}, .mixFrom = {{0, 1}}});
  EXPECT_EQ(engine.latency(), 15u);
  std::vector<float> sends = fullSends(3);
  run(Block(3, 512), 0, sends.data());  // commits the sends
  Block in(3, 512);
  in.at(0, 0) = 1.0f;
  Block out = run(in, 0, sends.data());
  EXPECT_EQ(arrival(out, 0), 15);
  EXPECT_EQ(out.at(15, 0), 1.0f);
  EXPECT_EQ(arrival(out, 2), 15);
  EXPECT_EQ(out.at(15, 2), 1.0f);
}

// A second-stage chain on a mix chain starts from the mix chain's output latency, and the
// mix chain leaves its output uncompensated for it.
TEST_F(Latency, SecondStageOfAMixChainStartsWhereTheMixChainEnds) {
  prepare(3);
  addDelay("d10", 10);
  addDelay("d5", 5);
  addDelay("d7", 7);
  set({.key = 0, .channels = {0}, .inserts = {slot("a", "d10")}});
  set({.key = 0x20000, .channels = {2}, .inserts = {slot("a", "d5")}, .mixFrom = {{0}}});
  set({.key = 0x40020000, .channels = {2}, .inserts = {slot("a", "d7")}});
  EXPECT_EQ(engine.channelLatency(0x40020000), 22u);
  EXPECT_EQ(engine.latency(), 22u);
  std::vector<float> sends = fullSends(3);
  run(Block(3, 512), 0, sends.data());
  Block out = run(impulses(3, 512), 0, sends.data());
  EXPECT_EQ(arrival(out, 0), 22);
  EXPECT_EQ(arrival(out, 1), 22);
  EXPECT_EQ(arrival(out, 2), 22);
}

// An idle chain's channels are delayed as unclaimed channels; sending one of them to a mix
// chain must not delay it a second time.
TEST_F(Latency, MixSourceOnAnIdleChainIsDelayedOnce) {
  prepare(2);
  addDelay("d20", 20);
  addDelay("d8", 8);
  set({.key = 0, .channels = {0}, .inserts = {slot("a", "d20")}, .idle = true});
  set({.key = 0x20000, .channels = {1}, .inserts = {slot("a", "d8")}, .mixFrom = {{0}}});
  EXPECT_EQ(engine.latency(), 8u);
  std::vector<float> sends = fullSends(2);
  run(Block(2, 512), 0, sends.data());
  EXPECT_EQ(run(impulses(2, 512), 0, sends.data()).channel(0)[8], 1.0f);
}

// One track sent to two buses, or listed twice in one bus, is read undelayed by every send
// and its own channel is delayed once.
TEST_F(Latency, MixSourceSentSeveralTimesIsDelayedOnce) {
  struct Case {
    const char* name;
    std::vector<uint32_t> busA, busB;  // sources; busB empty: no second bus
  } cases[] = {
      {"two buses", {0}, {0}},
      {"twice in one bus", {0, 0}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine.clearAll();
    prepare(4);
    addDelay("d0", 0);
    addDelay("d100", 100);
    set({.key = 0, .channels = {0}, .inserts = {slot("a", "d0")}});
    set({.key = 0x20000, .channels = {2}, .inserts = {slot("a", "d100")}, .mixFrom = c.busA});
    if (!c.busB.empty()) {
      set({.key = 0x20001, .channels = {3}, .inserts = {slot("a", "d0")}, .mixFrom = c.busB});
    }
    ASSERT_EQ(engine.latency(), 100u);
    std::vector<float> sends = fullSends(4);
    run(Block(4, 512), 0, sends.data());  // commits the sends
    Block out = run(impulses(4, 512), 0, sends.data());
    EXPECT_EQ(arrival(out, 0), 100) << "source channel";
    EXPECT_EQ(arrival(out, 1), 100) << "untouched channel";
    EXPECT_EQ(arrival(out, 2), 100) << "bus A";
    if (!c.busB.empty()) {
      EXPECT_EQ(arrival(out, 3), 100) << "bus B";
    }
  }
}

// A bypassed second-stage chain drops out of the block; the channels it aligned, or the base
// chain it continued, must still leave at the total latency.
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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine.clearAll();
    prepare(2);
    addDelay("d0", 0);
    addDelay("d10", 10);
    addDelay("d50", 50);
    addDelay("d100", 100);
    for (const ChainRequest& chain : c.chains) set(chain);
    const int total = static_cast<int>(c.total);
    EXPECT_EQ(arrivals(2), (std::vector<int>{total, total}));
    engine.setChainBypass(0x40000000, true);
    EXPECT_EQ(arrivals(2), (std::vector<int>{total, total})) << "bypassed";
    engine.setChainBypass(0x40000000, false);
    EXPECT_EQ(arrivals(2), (std::vector<int>{total, total})) << "back in";
  }
}

}  // namespace
}  // namespace lm::test
