// Building, rebuilding and removing chains, and the settings stored on them.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/engine/engine_fixture.h"

namespace lm::test {
namespace {

class ChainModel : public EngineTest {
 protected:
  // Two fake plugins, fx and other, with the engine prepared for eight channels.
  void SetUp() override {
    host.add("fx");
    host.add("other");
    prepare(8);
  }
};

TEST_F(ChainModel, EmptyChannelListMakesAOneChannelChainOnTheKey) {
  // Key 3 with no channels gives the channel list {3}. The fake reports its name, its vendor, and
  // one channel in and one out.
  auto results = set({.key = 3, .inserts = {slot("a", "fx")}});
  ASSERT_EQ(results.size(), 1u);
  const InsertResult& r = results[0];
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.slotId, "a");
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.name, "Fake fx");
  EXPECT_EQ(r.vendor, "Fakes Inc");
  EXPECT_EQ(r.inChannels, 1u);
  EXPECT_EQ(r.outChannels, 1u);
  ASSERT_NE(engine.findChain(3), nullptr);
  EXPECT_EQ(engine.findChain(3)->channels, std::vector<uint32_t>{3});
}

TEST_F(ChainModel, EmptyInsertListRemovesTheChainClosingItsEditors) {
  set({.key = 2, .inserts = {slot("a", "fx")}});
  // Sending the chain with no inserts returns no results. The editor is closed once, and
  // destroying the plugin is the last logged event.
  EXPECT_TRUE(set({.key = 2}).empty());
  EXPECT_EQ(engine.findChain(2), nullptr);
  EXPECT_EQ(engine.findInsert(2, "a"), nullptr);
  EXPECT_EQ(engine.channelLatency(2), 0u);
  EXPECT_EQ(host.log.events.back(), "destroy fx#1");
  EXPECT_EQ(host.log.count("closeEditor fx#1"), 1);
}

// The new chain on {0, 1} overlaps key 5 on {1, 2}, which goes. Key 7 on {3} does not overlap it.
// Keys 0x10000 and 0x40000005 also use channel 1 but stay.
TEST_F(ChainModel, OverlappingChainsOfTheSameClassAreRemoved) {
  set({.key = 5, .channels = {1, 2}, .inserts = {slot("a", "fx")}});
  set({.key = 7, .channels = {3}, .inserts = {slot("a", "fx")}});
  set({.key = 0x10000, .channels = {1}, .inserts = {slot("a", "fx")}});
  set({.key = 0x40000005, .channels = {1}, .inserts = {slot("a", "fx")}});

  set({.key = 3, .channels = {0, 1}, .inserts = {slot("a", "fx")}});

  EXPECT_EQ(engine.findChain(5), nullptr);
  EXPECT_EQ(host.log.count("closeEditor fx#1"), 1);
  for (uint32_t kept : {3u, 7u, 0x10000u, 0x40000005u}) EXPECT_NE(engine.findChain(kept), nullptr) << kept;
}

TEST_F(ChainModel, ResendingTheSameChainKeepsInstancesWithoutPreparingAgain) {
  set({.key = 0, .channels = {0, 1}, .inserts = {slot("a", "fx"), slot("b", "other")}});
  FakePlugin* a = host.live("fx");
  FakePlugin* b = host.live("other");
  const size_t events = host.log.events.size();

  // The resend changes only the state and the track name of slot a. These reach the live instance
  // without any event being logged.
  InsertSpec withState = slot("a", "fx");
  withState.state = "U0VU";
  withState.trackName = "Drums";
  auto results = set({.key = 0, .channels = {0, 1}, .inserts = {withState, slot("b", "other")}});

  EXPECT_EQ(host.live("fx"), a);
  EXPECT_EQ(host.live("other"), b);
  EXPECT_EQ(host.log.events.size(), events);  // nothing created, prepared or destroyed
  EXPECT_EQ(a->state(), "U0VU");
  EXPECT_EQ(a->trackName(), "Drums");
  EXPECT_TRUE(results[0].ok && results[1].ok);
}

TEST_F(ChainModel, OtherChannelsOfTheSameCountKeepInstancesAnotherCountRecreatesThem) {
  set({.key = 0, .channels = {0, 1}, .inserts = {slot("a", "fx")}});
  FakePlugin* first = host.live("fx");
  set({.key = 0, .channels = {2, 3}, .inserts = {slot("a", "fx")}});
  EXPECT_EQ(host.live("fx"), first);

  set({.key = 0, .channels = {2, 3, 4}, .inserts = {slot("a", "fx")}});
  EXPECT_EQ(host.live("fx")->label(), "fx#2");
  EXPECT_EQ(host.log.count("closeEditor fx#1"), 1);
  EXPECT_EQ(host.log.count("destroy fx#1"), 1);
  EXPECT_EQ(host.live("fx")->inChannels(), 3u);
}

TEST_F(ChainModel, ChangedPluginIdIsCreatedBeforeTheOldInstanceGoes) {
  set({.key = 0, .inserts = {slot("a", "fx")}});
  host.log.events.clear();
  set({.key = 0, .inserts = {slot("a", "other")}});
  // The new plugin is created and prepared before the old one's editor is closed and the old one
  // destroyed.
  const std::vector<std::string> expected = {"create other#1", "prepare other#1 1>1",
                                             "closeEditor fx#1", "destroy fx#1"};
  EXPECT_EQ(host.log.events, expected);
}

// Two slots named a: the first keeps the old instance, the second gets a new one, and findInsert
// returns the first.
TEST_F(ChainModel, DuplicateSlotsShareTheOldInstanceOnlyOnce) {
  set({.key = 0, .inserts = {slot("a", "fx")}});
  const PluginInstance* old = engine.findInsert(0, "a")->plugin.get();
  set({.key = 0, .inserts = {slot("a", "fx"), slot("a", "fx")}});
  const Chain* chain = engine.findChain(0);
  EXPECT_EQ(chain->inserts[0].plugin.get(), old);
  EXPECT_NE(chain->inserts[1].plugin.get(), old);
  EXPECT_NE(chain->inserts[1].plugin.get(), nullptr);
  EXPECT_EQ(engine.findInsert(0, "a"), &chain->inserts[0]);
}

TEST_F(ChainModel, FailedInsertsKeepTheirPlaceAndTheOthersStillRun) {
  host.add("x2", {.gain = 2});
  host.add("x3", {.gain = 3});
  // A plugin that fails to prepare is destroyed, and the insert keeps no plugin.
  host.add("unpreparable", {.failPrepare = true});
  // An empty load error is reported as "Plugin could not be loaded".
  host.addFailing("silent", "");
  struct Case {
    std::string pluginId;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"au:aufx:abcd:mnfr", "Plugin is not installed on this computer"},
      {"ladspa:thing", "This plugin format is not supported on this computer"},
      {"silent", "Plugin could not be loaded"},
      {"unpreparable", "Cannot prepare"},
  };
  for (uint32_t c = 0; c < cases.size(); ++c) {
    // Key c with no channels makes a one-channel chain on channel c, so each case has its own
    // channel.
    auto results = set({.key = c, .inserts = {slot("a", "x2"), slot("b", cases[c].pluginId), slot("c", "x3")}});
    ASSERT_EQ(results.size(), 3u);
    EXPECT_FALSE(results[1].ok) << cases[c].pluginId;
    EXPECT_EQ(results[1].error, cases[c].error);
    EXPECT_EQ(engine.findInsert(c, "b")->plugin, nullptr);
  }
  EXPECT_EQ(host.log.count("destroy unpreparable#1"), 1);

  Block in(8, 4);
  for (uint32_t c = 0; c < cases.size(); ++c) in.fillChannel(c, 1.0f);
  Block out = run(in);
  // The failed slot passes audio through, so a 1.0 input becomes 1 × 2 × 3 = 6.
  for (uint32_t c = 0; c < cases.size(); ++c) EXPECT_EQ(out.channel(c), std::vector<float>(4, 6.0f)) << c;
}

TEST_F(ChainModel, Vst3IdsReachTheVst3Code) {
  // A vst3 id gets an error of its own rather than the unsupported-format message.
  auto results = set({.key = 0, .inserts = {slot("a", "vst3:/nowhere/Missing.vst3|0123456789ABCDEF0123456789ABCDEF")}});
  EXPECT_FALSE(results[0].ok);
  EXPECT_FALSE(results[0].error.empty());
  EXPECT_NE(results[0].error, "This plugin format is not supported on this computer");
}

TEST_F(ChainModel, RefusedSettingsAreReportedButThePluginStays) {
  host.add("picky", {.refuseState = true});
  InsertSpec spec = slot("a", "picky");
  spec.state = "AAAA";
  auto results = set({.key = 0, .inserts = {spec}});
  // Refused settings still count as ok, with the reason given as the error, and the instance
  // stays.
  EXPECT_TRUE(results[0].ok);
  EXPECT_EQ(results[0].error, "Settings not restored: state is not ours");
  EXPECT_NE(engine.findInsert(0, "a")->plugin, nullptr);
}

TEST_F(ChainModel, NewPluginsAreSetUpBeforeTheyArePrepared) {
  // With the third argument to prepare, new plugins report offline() as true.
  prepare(8, 512, true);
  host.add("decoder", {.decoderOutputs = 2});
  InsertSpec after = slot("b", "fx");
  after.trackName = "Bus";
  set({.key = 0x10000, .channels = {0, 1, 2, 3}, .inserts = {slot("a", "decoder"), after},
       .layout = "foa", .outLayout = "stereo"});
  FakePlugin* decoder = host.live("decoder");
  FakePlugin* effect = host.live("fx");
  EXPECT_TRUE(decoder->offline());
  EXPECT_EQ(decoder->layout(), "foa");
  EXPECT_EQ(decoder->outLayout(), "stereo");
  EXPECT_EQ(effect->layout(), "stereo");  // after the decoder
  EXPECT_EQ(effect->outLayout(), "");
  EXPECT_EQ(effect->trackName(), "Bus");
  // The decoder is prepared with four channels in and two out, and the effect after it with two in
  // and two out.
  EXPECT_EQ(host.log.count("prepare decoder#1 4>2"), 1);
  EXPECT_EQ(host.log.count("prepare fx#1 2>2"), 1);
}

// The stored layout depends on the key. Key 4 keeps its requested out layout, stereo, while
// 0x10000, 0x20000, 0x40010001 and 0x40020001 store the in layout 5.1, and the rest store nothing.
TEST_F(ChainModel, OnlySomeKeysKeepTheRequestedLayout) {
  struct Case {
    uint32_t key;
    std::string outLayout;
    std::string stored;
  };
  const std::vector<Case> cases = {
      {3, "", ""},                  {4, "stereo", "stereo"},     {0x10000, "", "5.1"},
      {0x18000, "", ""},            {0x20000, "", "5.1"},        {0x40000006, "", ""},
      {0x40010001, "", "5.1"},      {0x40020001, "", "5.1"},
  };
  for (const Case& c : cases) {
    set({.key = c.key, .channels = {c.key & 0xFF, (c.key & 0xFF) + 1}, .inserts = {slot("a", "fx")},
         .layout = "5.1", .outLayout = c.outLayout});
    EXPECT_EQ(engine.findChain(c.key)->layout, c.stored) << std::hex << c.key;
  }
}

TEST_F(ChainModel, FumaAppliesOnlyToLowerGroupChainsWithFirstOrderInput) {
  struct Case {
    uint32_t key;
    std::string layout;
    bool fuma;
    bool stored;
  };
  // FuMa is kept only for keys 0x10000 and 0x40010000 with foa input. hoa2 input and the other
  // keys drop it.
  const std::vector<Case> cases = {
      {0x10000, "foa", true, true}, {0x10000, "foa", false, false}, {0x10001, "hoa2", true, false},
      {0x18000, "foa", true, false}, {0x20000, "foa", true, false},  {0x40010000, "foa", true, true},
  };
  for (const Case& c : cases) {
    set({.key = c.key, .channels = {0, 1, 2, 3}, .inserts = {slot("a", "fx")}, .layout = c.layout, .fuma = c.fuma});
    EXPECT_EQ(engine.findChain(c.key)->fumaInput, c.stored) << std::hex << c.key;
    // Each case is cleared, so the next one is built fresh rather than rebuilt.
    engine.clearChain(c.key);
  }
}

TEST_F(ChainModel, DecoderWidthFollowsTheOutLayoutOrTheRequest) {
  struct Case {
    uint32_t key;
    std::vector<uint32_t> channels;
    uint32_t decoderOut;
    std::string outLayout;
    uint32_t width;
    std::string storedOutLayout;
  };
  // An hoa2 out layout gives a width of 9. A request of 40 is capped at 32. Key 0x10000 without an
  // out layout, key 3 and key 0x20000 get width 0.
  const std::vector<Case> cases = {
      {0x10000, {0, 1, 2, 3}, 0, "hoa2", 9, "hoa2"}, {0x10000, {0, 1, 2, 3}, 4, "", 0, ""},
      {0x18000, {0, 1, 2, 3}, 4, "", 4, ""},         {0x18000, {0, 1}, 40, "", 32, ""},
      {3, {3}, 2, "stereo", 0, "stereo"},            {0x20000, {0, 1}, 0, "bogus", 0, ""},
  };
  for (const Case& c : cases) {
    set({.key = c.key, .channels = c.channels, .inserts = {slot("a", "fx")}, .decoderOut = c.decoderOut,
         .outChannels = {5}, .outLayout = c.outLayout});
    const Chain* chain = engine.findChain(c.key);
    EXPECT_EQ(chain->decoderWidth, c.width) << std::hex << c.key;
    EXPECT_EQ(chain->outLayout, c.storedOutLayout);
    // Out channels are kept only when the width is nonzero, and a width of 0 also clears the
    // stored out layout.
    EXPECT_EQ(chain->outChannels, c.width ? std::vector<uint32_t>{5} : std::vector<uint32_t>{});
    engine.clearChain(c.key);
  }
}

TEST_F(ChainModel, FoldCoefficientsAreKeptOnlyWhenTheyMatchTheOutLayout) {
  set({.key = 0x18000, .channels = {0, 1}, .inserts = {slot("a", "fx")}, .outLayout = "quad",
       .foldL = {1, 0, 1, 0}, .foldR = {0, 1, 0, 1}});
  // Quad has four outputs, so each fold list needs four entries. A three-entry left list clears
  // both lists.
  EXPECT_EQ(engine.findChain(0x18000)->foldL.size(), 4u);
  set({.key = 0x18000, .channels = {0, 1}, .inserts = {slot("a", "fx")}, .outLayout = "quad",
       .foldL = {1, 0, 1}, .foldR = {0, 1, 0, 1}});
  EXPECT_TRUE(engine.findChain(0x18000)->foldL.empty());
  EXPECT_TRUE(engine.findChain(0x18000)->foldR.empty());
}

TEST_F(ChainModel, InputGainsOfTheWrongShapeMeanUnity) {
  set({.key = 0, .channels = {0, 1}, .inserts = {slot("a", "fx")}});
  struct Case {
    std::vector<float> gains;
    std::vector<float> target;
  };
  // Gains of the wrong length, or an empty list, reset the target to unity for both channels.
  const std::vector<Case> cases = {
      {{0.5f}, {1, 1}},
      {{1, 1}, {1, 1}},
      {{0.5f, 1}, {0.5f, 1}},
      {{}, {1, 1}},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(engine.setChainInputGains(0, c.gains));
    EXPECT_EQ(engine.findChain(0)->gainTarget, c.target);
  }
  // The shape is the only check: NaN is stored as given.
  EXPECT_TRUE(engine.setChainInputGains(0, {NAN, 1}));
  EXPECT_TRUE(std::isnan(engine.findChain(0)->gainTarget[0]));
}

TEST_F(ChainModel, MixListsApplyOnlyToSmallMixRangeChains) {
  std::vector<uint32_t> ten = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  struct Case {
    uint32_t key;
    std::vector<uint32_t> channels;
    std::vector<uint32_t> mixFrom;
    bool active;
  };
  const std::vector<Case> cases = {
      {0x20005, {2, 3}, {0, 1}, true}, {5, {2, 3}, {0, 1}, false},
      {0x20005, ten, {0, 1}, false},   {0x20005, {2, 3}, {}, false},
      {0x40020005, {2, 3}, {0, 1}, false},
  };
  // Mixing is active only for key 0x20005 with two channels and a non-empty source list. Ten
  // channels, a plain key or a 0x4002 key turn it off, and mixCoef holds eight values per source.
  for (const Case& c : cases) {
    set({.key = c.key, .channels = c.channels, .inserts = {slot("a", "fx")}, .mixFrom = c.mixFrom});
    const Chain* chain = engine.findChain(c.key);
    EXPECT_EQ(chain->mixActive, c.active) << std::hex << c.key;
    EXPECT_EQ(chain->mixFrom, c.active ? c.mixFrom : std::vector<uint32_t>{});
    EXPECT_EQ(chain->mixGain.size(), chain->mixFrom.size());
    EXPECT_EQ(chain->mixCoef.size(), 8 * chain->mixFrom.size());
    engine.clearChain(c.key);
  }
}

TEST_F(ChainModel, OrdersAreStoredOnlyAsPermutations) {
  set({.key = 0, .channels = {0, 1}, .inserts = {slot("a", "fx")}});
  set({.key = 0x18000, .channels = {2, 3}, .inserts = {slot("a", "fx")}, .outLayout = "quad"});
  struct Case {
    uint32_t key;
    std::vector<uint32_t> inOrder, outOrder;
    std::vector<uint32_t> storedIn, storedOut;
  };
  // An order must be a permutation of the chain's channel indices. Repeats, out-of-range indices
  // and the wrong length clear it, and an out order for quad needs four entries.
  const std::vector<Case> cases = {
      {0, {1, 0}, {}, {1, 0}, {}},
      {0, {1, 1}, {}, {}, {}},
      {0, {0, 2}, {}, {}, {}},
      {0, {0}, {}, {}, {}},
      {0, {1, 0}, {1, 0}, {1, 0}, {}},  // no out layout, no out order
      {0x18000, {}, {3, 2, 1, 0}, {}, {3, 2, 1, 0}},
      {0x18000, {}, {1, 0}, {}, {}},
  };
  for (const Case& c : cases) {
    // Only the order fields differ from the chain's earlier request.
    resend(c.key, [&](ChainRequest& request) {
      request.inOrder = c.inOrder;
      request.outOrder = c.outOrder;
    });
    EXPECT_EQ(engine.findChain(c.key)->inOrder, c.storedIn);
    EXPECT_EQ(engine.findChain(c.key)->outOrder, c.storedOut);
  }
}

TEST_F(ChainModel, OperationsOnMissingChainsOrSlotsReportFalse) {
  set({.key = 0, .inserts = {slot("a", "fx")}});
  EXPECT_FALSE(engine.setInsertBypass(0, "nope", true));
  // Setting a bypass the slot already has still reports true, because only a missing chain or slot
  // reports false.
  EXPECT_TRUE(engine.setInsertBypass(0, "a", false));  // already so
  EXPECT_TRUE(engine.setInsertBypass(0, "a", true));
  EXPECT_TRUE(engine.findInsert(0, "a")->bypass);
  EXPECT_FALSE(engine.setInsertBypass(9, "a", true));
  EXPECT_FALSE(engine.setChainBypass(9, true));
  EXPECT_FALSE(engine.setChainInputGains(9, {}));
  EXPECT_FALSE(engine.clearChain(9));
  EXPECT_EQ(engine.findInsert(9, "a"), nullptr);
}

TEST_F(ChainModel, ChainSettingsSurviveRebuilding) {
  set({.key = 0x20000, .channels = {0, 1}, .inserts = {slot("a", "fx")}, .bypass = true, .inOrder = {{1, 0}},
       .keepInputs = true, .idle = true, .mixFrom = {{2}}});
  set({.key = 0x20000, .channels = {0, 1}, .inserts = {slot("a", "fx"), slot("b", "other")}});
  const Chain* chain = engine.findChain(0x20000);
  EXPECT_TRUE(chain->bypass);
  EXPECT_TRUE(chain->idle);
  EXPECT_TRUE(chain->keepInputs);
  EXPECT_EQ(chain->inOrder, (std::vector<uint32_t>{1, 0}));
  EXPECT_EQ(chain->mixFrom, std::vector<uint32_t>{2});

  // Kept settings still have to fit the chain: an order of two channels does not fit three.
  set({.key = 0x20000, .channels = {0, 1, 3}, .inserts = {slot("a", "fx")}});
  // The two-channel order no longer fits three channels and is dropped.
  EXPECT_TRUE(engine.findChain(0x20000)->inOrder.empty());
}

// The settings arrive with the chain, so latency is recomputed once however many change.
TEST_F(ChainModel, EverySettingInOneRequestRecomputesLatencyOnce) {
  set({.key = 0x20000, .channels = {0, 1}, .inserts = {slot("a", "fx")}});
  FakePlugin* plugin = host.live("fx");
  const size_t before = plugin->latencyQueries();
  resend(0x20000, [](ChainRequest&) {});
  // plain is the number of latency queries a resend costs with nothing changed.
  const size_t plain = plugin->latencyQueries() - before;

  resend(0x20000, [](ChainRequest& request) {
    request.bypass = true;
    request.inOrder = {1, 0};
    request.keepInputs = true;
    request.idle = true;
    request.mixFrom = {2};
  });
  // Changing five settings costs the same number of queries as changing none.
  EXPECT_EQ(plugin->latencyQueries() - before - plain, plain);
}

TEST_F(ChainModel, ClearAllClosesEveryEditorAndDestroysEveryPlugin) {
  set({.key = 0, .inserts = {slot("a", "fx")}});
  set({.key = 1, .inserts = {slot("a", "other")}});
  engine.clearAll();
  EXPECT_EQ(engine.findChain(0), nullptr);
  EXPECT_EQ(engine.findChain(1), nullptr);
  // No fake plugin instance is left live after clearAll.
  EXPECT_TRUE(host.log.live.empty());
  EXPECT_EQ(host.log.count("closeEditor fx#1") + host.log.count("closeEditor other#1"), 2);
}

}  // namespace
}  // namespace lm::test
