// Creating Audio Unit instances from ids: the lookup, the two instantiation attempts with
// their time limit, and what the instance is; on this system's own platform, no id is
// installed and no unit is listed.
#include <gtest/gtest.h>

#include "plugins/au/au_id.h"
#include "plugins/au/au_scan.h"
#include "plugins/plugin_format.h"
#include "tests/plugins/au/fake_au_platform.h"

namespace lm::test {
namespace {

// An id needs four-character fields separated by colons: three or five characters, a missing
// separator or a trailing colon makes it malformed. A well-formed id whose manufacturer or type
// differs from the one added unit is not installed.
TEST(AUCreate, IdsThatAreMalformedOrNotInstalledAreRefused) {
  FakeAUPlatform platform;
  platform.add(kFakeUnitId);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"au:aufx:fak:test", "Malformed Audio Unit id: au:aufx:fak:test"},
      {"au:aufx:fakes:test", "Malformed Audio Unit id: au:aufx:fakes:test"},
      {"au:aufx:faketest", "Malformed Audio Unit id: au:aufx:faketest"},
      {"au:aufx:fake:test:", "Malformed Audio Unit id: au:aufx:fake:test:"},
      {"au:aufx:fake:tent", "Plugin is not installed on this computer"},
      {"au:aumf:fake:test", "Plugin is not installed on this computer"},
  };
  for (const auto& [id, message] : cases) {
    std::string error;
    EXPECT_EQ(createAUPlugin(platform, id, error), nullptr) << id;
    EXPECT_EQ(error, message) << id;
  }
}

// Each attempt's options are recorded: a failed first attempt (options 0) is retried once with
// options 1, while a time-out ends creation at once. When neither attempt gives an error text, the
// generic message is used.
TEST(AUCreate, AFailedLoadIsTriedOnceMoreOutOfProcessButATimeOutIsNot) {
  using R = FakeLoad::Result;
  struct Case {
    const char* what;
    std::vector<FakeLoad> loads;
    std::string error;  // empty: created
    std::vector<uint32_t> options;
  };
  const std::vector<Case> cases = {
      {"loads at once", {{R::Loads}}, "", {0}},
      {"loads out of process", {{R::Fails, "Resource busy"}, {R::Loads}}, "", {0, 1}},
      {"fails twice: the last error", {{R::Fails, "First"}, {R::Fails, "Second"}}, "Second", {0, 1}},
      {"fails twice without an error", {{R::Fails}}, "Plugin could not be loaded", {0, 1}},
      {"never finishes", {{R::NeverFinishes}}, "Timed out loading the plugin", {0}},
      {"never finishes out of process", {{R::Fails, "First"}, {R::NeverFinishes}}, "Timed out loading the plugin",
       {0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeAUPlatform platform;
    FakeUnitModel& model = platform.add(kFakeUnitId);
    model.loads = c.loads;
    std::string error;
    std::unique_ptr<PluginInstance> instance = createAUPlugin(platform, kFakeUnitId, error);
    EXPECT_EQ(instance != nullptr, c.error.empty());
    EXPECT_EQ(error, c.error);
    std::vector<uint32_t> options;
    // Every attempt carries the 30 second limit, is not for ARA, and has a description whose text
    // round-trips to the requested id.
    for (const AUInstantiateRequest& request : model.instantiations) {
      options.push_back(request.options);
      EXPECT_EQ(request.timeLimit, std::chrono::seconds(30));
      EXPECT_FALSE(request.forAra);
      EXPECT_EQ(auIdText(request.description), kFakeUnitId);
    }
    EXPECT_EQ(options, c.options);
  }
}

// Name and vendor come from the unit; no output channels are reported before prepare.
TEST(AUCreate, TheInstanceIsTheUnitsAndReleasesItWhenDestroyed) {
  FakeAUPlatform platform;
  FakeUnitModel& unit = platform.add(kFakeUnitId);
  unit.name = "Delay";
  unit.manufacturer = "Acme";
  std::unique_ptr<AUInstance> instance = createFakeInstance(platform, kFakeUnitId);
  EXPECT_EQ(instance->name(), "Delay");
  EXPECT_EQ(instance->vendor(), "Acme");
  EXPECT_EQ(instance->outChannels(), 0u);
  EXPECT_NE(instance->editor(), nullptr);
  EXPECT_EQ(instance->ara(), nullptr) << "only units made for ARA have the ARA properties";
  instance->setTrackName("Drums");  // Audio Units are not told track names
  std::string error;
  ASSERT_TRUE(instance->prepare(48000, 512, 2, 2, error)) << error;
  // The log is cleared after prepare, so only teardown remains: deallocate comes before destroy.
  unit.log.clear();
  instance.reset();
  EXPECT_EQ(unit.log, (std::vector<std::string>{"deallocate", "destroy"}));
}

// The system's own platform refuses a well-formed id as not installed, still checks the id's form,
// and every listing succeeds but holds an empty array.
TEST(AUCreate, ThisSystemHasNoAudioUnits) {
  std::string error;
  EXPECT_EQ(createPlugin("au:aufx:dely:appl", error), nullptr);
  EXPECT_EQ(error, "Plugin is not installed on this computer");
  EXPECT_EQ(createPlugin("au:aufx:dely", error), nullptr);
  EXPECT_EQ(error, "Malformed Audio Unit id: au:aufx:dely");
  for (const std::string& type : audioUnitTypes()) {
    ModuleListing listing;
    EXPECT_EQ(listAudioUnits(type, listing), MetadataLook::kListed) << type;
    EXPECT_EQ(listing.plugins.dump(), "[]") << type;
  }
}

}  // namespace
}  // namespace lm::test
