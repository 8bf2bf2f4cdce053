// The Audio Unit side of ARA: instances made for ARA, the only ones offering the ARA
// extension, its factory and binding properties with their magic number, the transport the
// bound unit follows, and the offline switch.
#include <gtest/gtest.h>

#include "plugins/au/au_ara.h"
#include "plugins/plugin_format.h"
#include "tests/plugins/au/fake_au_platform.h"
#include "tests/support/planes.h"

namespace lm::test {
namespace {

constexpr const char* kNotOffered =
    "This Audio Unit did not offer ARA to Lumetta (some, like iZotope RX, offer it only inside Logic Pro). Its VST3 "
    "version may work instead.";

// Addresses that stand for the ARA SDK's objects; nothing reads through them.
const char kFactoryObject = 0, kExtensionObject = 0, kControllerObject = 0;
const auto* const kFactory = reinterpret_cast<const ARA::ARAFactory*>(&kFactoryObject);
const auto* const kExtension = reinterpret_cast<const ARA::ARAPlugInExtensionInstance*>(&kExtensionObject);
// The controller ref type is a non-const pointer, hence the const_cast; the pointee is never
// written.
auto* const kController =
    reinterpret_cast<ARA::ARADocumentControllerRef>(const_cast<char*>(&kControllerObject));

class AUAra : public FakeUnitTest {
 protected:
  // Every test starts from a unit that offers both the factory and the extension; a case that
  // needs a unit offering neither clears them itself.
  void SetUp() override {
    unit.araFactory = kFactory;
    unit.araExtension = kExtension;
  }
  // An instance made for ARA, and its extension.
  std::unique_ptr<PluginInstance> createForAra() {
    // Failures here are reported as expectations, not assertions, so a null instance is returned
    // to the caller; the ARA check runs only on an instance that was created.
    std::string error;
    std::unique_ptr<PluginInstance> instance = createAUPluginForAra(platform, kFakeUnitId, error);
    EXPECT_TRUE(instance) << error;
    if (instance) {
      EXPECT_NE(instance->ara(), nullptr);
    }
    return instance;
  }
};

// ARA creation makes a single instantiation attempt, with options 0 and a 30 second limit, and
// never retries the way plain creation does; each case builds its own platform so the attempt
// count starts at zero.
TEST_F(AUAra, AnInstanceForAraIsLoadedOnceWithItsVersion2Handle) {
  using R = FakeLoad::Result;
  struct Case {
    const char* what;
    std::vector<FakeLoad> loads;
    bool handle;
    std::string error;  // empty: created
  };
  const std::vector<Case> cases = {
      {"loads with its handle", {{R::Loads}}, true, ""},
      {"loads without a handle", {{R::Loads}}, false, "This Audio Unit cannot be loaded for ARA"},
      {"fails with an error, not retried", {{R::Fails, "No licence"}, {R::Loads}}, true, "No licence"},
      {"fails without an error", {{R::Fails}}, true, "This Audio Unit cannot be loaded for ARA"},
      {"never finishes", {{R::NeverFinishes}}, true, "Timed out loading the plugin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // This platform shadows the fixture's, so the loads and handle set below apply only to this
    // case.
    FakeAUPlatform platform;
    FakeUnitModel& model = platform.add(kFakeUnitId);
    model.loads = c.loads;
    model.araHandle = c.handle;
    std::string error;
    std::unique_ptr<PluginInstance> instance = createAUPluginForAra(platform, kFakeUnitId, error);
    EXPECT_EQ(instance != nullptr, c.error.empty());
    EXPECT_EQ(error, c.error);
    ASSERT_EQ(model.instantiations.size(), 1u);
    EXPECT_TRUE(model.instantiations[0].forAra);
    EXPECT_EQ(model.instantiations[0].options, 0u);
    EXPECT_EQ(model.instantiations[0].timeLimit, std::chrono::seconds(30));
    if (instance) {
      EXPECT_NE(instance->ara(), nullptr);
    }
    // A load that succeeded but yielded no instance means the unit had no ARA handle, and that
    // unit must have been destroyed rather than leaked.
    if (c.loads[0].result == R::Loads && !instance) {
      EXPECT_EQ(model.log, std::vector<std::string>{"destroy"}) << "the unit without a handle is released";
    }
  }
  // Back on the fixture's platform: a malformed id is refused before lookup, and a well-formed id
  // that matches no added unit is reported as not installed.
  std::string error;
  EXPECT_EQ(createAUPluginForAra(platform, "au:aufx:fake", error), nullptr);
  EXPECT_EQ(error, "Malformed Audio Unit id: au:aufx:fake");
  EXPECT_EQ(createAUPluginForAra(platform, "au:aufx:fake:tent", error), nullptr);
  EXPECT_EQ(error, "Plugin is not installed on this computer");
  // Without a platform argument, the system's own platform is used, and it lists no units.
  EXPECT_EQ(createAUPluginForAra("au:aufx:dely:appl", error), nullptr);
  EXPECT_EQ(error, "Plugin is not installed on this computer") << "this system has no Audio Units";
  EXPECT_EQ(createAraPlugin("au:aufx:dely:appl", error), nullptr);
  EXPECT_EQ(error, "Plugin is not installed on this computer") << "the registry's way for ARA";
}

// The factory and extension are returned only when the property status is zero, the magic number
// comes back unchanged and the unit supplies an object; failing any one of these gives null and
// the not-offered message.
TEST_F(AUAra, FactoryAndBindingAreTakenOnlyFromAPropertyThatSucceedsWithTheMagicNumberIntact) {
  struct Case {
    const char* what;
    int32_t status;
    bool keepsMagic;
    bool hasObject;  // the unit returns a factory and an extension
    bool taken;
  };
  const std::vector<Case> cases = {
      {"offered", 0, true, true, true},
      {"the property fails", -10879, true, true, false},
      {"the magic number is not returned", 0, false, true, false},
      {"no object", 0, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    unit.araStatus = c.status;
    unit.araKeepsMagic = c.keepsMagic;
    unit.araFactory = c.hasObject ? kFactory : nullptr;
    unit.araExtension = c.hasObject ? kExtension : nullptr;
    unit.log.clear();
    std::unique_ptr<PluginInstance> instance = createForAra();
    std::string error;
    // This holds only when all three conditions of the case are met.
    EXPECT_EQ(instance->ara()->araFactory(error), c.taken ? kFactory : nullptr);
    EXPECT_EQ(error, c.taken ? "" : kNotOffered);
    EXPECT_EQ(instance->ara()->bindAra(kController, 7, 1), c.taken ? kExtension : nullptr);
    ASSERT_TRUE(instance->prepare(48000, 256, 2, 2, error)) << error;
    // prepare registers the transport callback only on a unit that bindAra actually bound; in
    // every other case bindAra returned null.
    EXPECT_EQ(std::count(unit.log.begin(), unit.log.end(), "transport"), c.taken ? 1 : 0)
        << "only a bound unit is given the transport";
  }
}

TEST_F(AUAra, OnlyInstancesMadeForAraOfferIt) {
  std::unique_ptr<AUInstance> plain = createFakeInstance(platform, kFakeUnitId);
  EXPECT_EQ(plain->ara(), nullptr) << "an ordinary instance has no handle to read the ARA properties through";
  EXPECT_NE(createForAra()->ara(), nullptr);
}

TEST_F(AUAra, ABoundUnitFollowsTheRenderPositionThroughItsTransport) {
  std::unique_ptr<PluginInstance> instance = createForAra();
  // The binding passes the controller, the known roles (7) and the assigned roles (3) through
  // unchanged, together with the expected magic number.
  EXPECT_EQ(instance->ara()->bindAra(kController, 7, 3), kExtension);
  EXPECT_EQ(unit.lastBinding.inOutMagicNumber, kAraAudioUnitMagic);
  EXPECT_EQ(unit.lastBinding.inDocumentControllerRef, kController);
  EXPECT_EQ(unit.lastBinding.knownRoles, 7);
  EXPECT_EQ(unit.lastBinding.assignedRoles, 3);

  std::string error;
  ASSERT_TRUE(instance->prepare(48000, 256, 2, 2, error)) << error;
  EXPECT_NE(std::find(unit.log.begin(), unit.log.end(), "transport"), unit.log.end());
  Planes planes(2, 256);
  // An explicit position is handed to the transport as is; a position of -1 continues from the
  // last one plus that block's length, so 4800 + 256 = 5056.
  instance->process(planes.data(), 256, 4800);
  EXPECT_EQ(unit.lastTransport.flags, kTransportStateMoving);
  EXPECT_EQ(unit.lastTransport.samplePosition, 4800);
  EXPECT_EQ(unit.lastTransport.cycleStart, 0);
  EXPECT_EQ(unit.lastTransport.cycleEnd, 0);
  instance->process(planes.data(), 256, -1);
  EXPECT_EQ(unit.lastTransport.samplePosition, 4800 + 256);
}

// setOffline is only recorded when called; the unit is told "offline 1" during the following
// prepare.
TEST_F(AUAra, TheOfflineSwitchOfAnInstanceMadeForAraTakesEffectAtTheNextPrepare) {
  std::unique_ptr<PluginInstance> instance = createForAra();
  instance->setOffline(true);
  std::string error;
  ASSERT_TRUE(instance->prepare(48000, 256, 2, 2, error)) << error;
  EXPECT_NE(std::find(unit.log.begin(), unit.log.end(), "offline 1"), unit.log.end());
}

}  // namespace
}  // namespace lm::test
