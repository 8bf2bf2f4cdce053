// The audio thread hands output parameters over without blocking: latest value per parameter,
// and nothing lost between two takes.
#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "plugins/vst3_output_params.h"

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
  ASSERT_TRUE(mailbox.tryOpen());
  for (auto [id, value] : values) mailbox.put(id, value);
  mailbox.close();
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

TEST(OutputParameterMailbox, AudioThreadSkipsWhileTheMainThreadHoldsTheTable) {
  OutputParameterMailbox mailbox;
  ASSERT_TRUE(mailbox.tryOpen());
  std::thread audio([&] { EXPECT_FALSE(mailbox.tryOpen()); });
  audio.join();
  mailbox.close();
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
