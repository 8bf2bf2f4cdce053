// The real server on this system, which has no Audio Units: the format is still offered,
// "au:" ids are refused as not installed and scans list no Audio Unit.
#include <gtest/gtest.h>

#include "tests/support/host_process.h"

namespace lm::test {
namespace {

TEST(AURealPlatform, TheServerOffersAudioUnitsButHasNoneInstalled) {
  auto host = startHost();
  ASSERT_TRUE(host);
  const Json hello = host->request(Json{{"cmd", "hello"}});
  EXPECT_EQ(hello["formats"].dump(), R"(["AU","VST3","LV2"])");

  host->request(Json{{"cmd", "prepare"}, {"sampleRate", 48000}, {"maxFrames", 512}, {"channels", 2}});
  Json inserts = Json::makeArray();
  inserts.push(Json{{"slotId", "a"}, {"pluginId", "au:aufx:dely:appl"}});
  inserts.push(Json{{"slotId", "b"}, {"pluginId", "au:aufx:dely"}});
  Json channels = Json::makeArray();
  channels.push(0).push(1);
  Json answer = host->request(Json{{"cmd", "setChain"}, {"channel", 0}, {"channels", channels}, {"inserts", inserts}});
  const Json::ArrayType& results = answer["inserts"].array();
  ASSERT_EQ(results.size(), 2u) << answer.dump();
  EXPECT_EQ(results[0]["error"].str(), "Plugin is not installed on this computer");
  EXPECT_EQ(results[1]["error"].str(), "Malformed Audio Unit id: au:aufx:dely");

  Json scan = host->request(Json{{"cmd", "scan"}});
  ASSERT_TRUE(scan["plugins"].isArray()) << scan.dump();
  for (const Json& entry : scan["plugins"].array()) {
    EXPECT_NE(entry["format"].str(), "AU") << entry.dump();
    EXPECT_FALSE(entry["id"].str().starts_with("au:")) << entry.dump();
  }
}

}  // namespace
}  // namespace lm::test
