// The audio thread hands output parameters over without blocking: latest value per parameter,
// and nothing lost between two takes.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

#include "plugins/vst3/vst3_output_params.h"

namespace lm {
namespace {

using Values = std::map<Steinberg::Vst::ParamID, double>;

Values takeAll(OutputParameterMailbox& mailbox) {
  std::array<OutputParameterMailbox::Entry, OutputParameterMailbox::kCapacity> entries;
  size_t n = mailbox.take(entries);
  Values values;
  for (size_t i = 0; i < n; ++i) values[entries[i].first] = entries[i].second;
  EXPECT_EQ(values.size(), n) << "a parameter was delivered twice";
  return values;
}

void block(OutputParameterMailbox& mailbox, const Values& values) {
  for (auto [id, value] : values) mailbox.put(id, value);
  ASSERT_TRUE(mailbox.publish());
}

TEST(OutputParameterMailbox, TakesTheLatestValuesGatheredSinceTheLastTake) {
  OutputParameterMailbox mailbox;
  block(mailbox, {{1, 0.1}, {2, 0.2}});
  block(mailbox, {{1, 0.3}});
  block(mailbox, {});
  EXPECT_EQ(takeAll(mailbox), (Values{{1, 0.3}, {2, 0.2}}));
  EXPECT_EQ(takeAll(mailbox), Values{});
  block(mailbox, {{2, 0.4}});
  EXPECT_EQ(takeAll(mailbox), (Values{{2, 0.4}}));
}

// Each block reports one parameter once, as plugins that send a value only when it changes
// do, while the main thread takes as fast as it can: a block that finds the table held must
// not lose its value.
TEST(OutputParameterMailbox, ValuesThatFindTheTableHeldArriveLater) {
  OutputParameterMailbox mailbox;
  constexpr int kBlocks = 200000;
  std::atomic<bool> audioDone{false}, taking{false};
  Values delivered;
  std::thread mainThread([&] {
    while (!audioDone) {
      taking = true;
      for (auto [id, value] : takeAll(mailbox)) delivered[id] = value;
    }
  });
  while (!taking) std::this_thread::yield();
  for (int i = 0; i < kBlocks; ++i) {
    mailbox.put(Steinberg::Vst::ParamID(i % 200), double(i));
    mailbox.publish();
  }
  audioDone = true;
  mainThread.join();
  ASSERT_TRUE(mailbox.publish());  // the next block, with nothing new of its own
  for (auto [id, value] : takeAll(mailbox)) delivered[id] = value;
  for (int id = 0; id < 200; ++id) EXPECT_EQ(delivered[id], double(kBlocks - 200 + id)) << "parameter " << id;
}

TEST(OutputParameterMailbox, KeepsAFullTableAndDropsOnlyNewParametersBeyondIt) {
  OutputParameterMailbox mailbox;
  Values many;
  for (Steinberg::Vst::ParamID id = 0; id < OutputParameterMailbox::kCapacity + 10; ++id) many[id] = id;
  block(mailbox, many);
  block(mailbox, {{0, -1.0}});  // an existing parameter still updates
  Values got = takeAll(mailbox);
  EXPECT_EQ(got.size(), OutputParameterMailbox::kCapacity);
  EXPECT_EQ(got[0], -1.0);
}

}  // namespace
}  // namespace lm
