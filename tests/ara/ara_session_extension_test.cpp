// The ARA session in process, through a plugin of no format the host knows: it offers the ARA
// extension by wrapping our ARA test plug-in behind PluginInstance and PluginAra, so the
// session can reach it through those interfaces alone. The test's thread is the main thread,
// so every main-thread hop runs inline. At exit the test plug-in reports that its factory was
// never uninitialised: sessions keep every factory initialised for the ones that follow.
#include <gtest/gtest.h>

#include <cstdlib>

#include "ara/ara_session.h"
#include "plugins/plugin_ara.h"
#include "plugins/plugin_format.h"
#include "tests/ara/ara_host.h"

namespace lm::test {
namespace {

// What the double's ARA extension does.
enum class AraOffer {
  Extension,       // forwards to the test plug-in's
  NoExtension,     // ara() is null
  NoFactory,       // araFactory refuses with a reason of its own
  RefusesBinding,  // bindAra refuses
};

constexpr const char* kNoFactoryReason = "The double has no factory";

// The test plug-in behind the two interfaces, logging what the session asks of it.
class AraPluginDouble final : public PluginInstance, public PluginAra {
 public:
  AraPluginDouble(std::unique_ptr<PluginInstance> inner, AraOffer offer, std::vector<std::string>& log)
      : inner_(std::move(inner)), offer_(offer), log_(log) {}

  std::string name() const override { return inner_->name(); }
  std::string vendor() const override { return inner_->vendor(); }
  bool prepare(double sampleRate, uint32_t maxFrames, uint32_t inChannels, uint32_t outChannels,
               std::string& error) override {
    log_.push_back("prepare " + std::to_string(int(sampleRate)) + " " + std::to_string(maxFrames) + " " +
                   std::to_string(inChannels) + " " + std::to_string(outChannels));
    return inner_->prepare(sampleRate, maxFrames, inChannels, outChannels, error);
  }
  void process(float* const* planes, uint32_t frames, double timelinePos) override {
    inner_->process(planes, frames, timelinePos);
  }
  uint32_t outChannels() const override { return inner_->outChannels(); }
  uint32_t latencySamples() const override { return inner_->latencySamples(); }
  void reset() override { inner_->reset(); }
  bool stereoFallback() const override { return inner_->stereoFallback(); }
  std::string getState() override { return inner_->getState(); }
  bool setState(const std::string& state, std::string& error) override { return inner_->setState(state, error); }
  void setOffline(bool offline) override {
    log_.push_back(offline ? "offline" : "realtime");
    inner_->setOffline(offline);
  }
  void setLayout(const std::string& layoutName) override { inner_->setLayout(layoutName); }
  void setOutLayout(const std::string& layoutName) override { inner_->setOutLayout(layoutName); }
  PluginEditor* editor() override { return inner_->editor(); }
  PluginAra* ara() override { return offer_ == AraOffer::NoExtension ? nullptr : this; }

  const ARA::ARAFactory* araFactory(std::string& error) override {
    log_.push_back("factory");
    if (offer_ != AraOffer::NoFactory) return inner_->ara()->araFactory(error);
    error = kNoFactoryReason;
    return nullptr;
  }
  const ARA::ARAPlugInExtensionInstance* bindAra(ARA::ARADocumentControllerRef controller,
                                                 ARA::ARAPlugInInstanceRoleFlags knownRoles,
                                                 ARA::ARAPlugInInstanceRoleFlags assignedRoles) override {
    log_.push_back("bind " + std::to_string(knownRoles) + " " + std::to_string(assignedRoles));
    if (offer_ == AraOffer::RefusesBinding) return nullptr;
    return inner_->ara()->bindAra(controller, knownRoles, assignedRoles);
  }

 private:
  std::unique_ptr<PluginInstance> inner_;
  const AraOffer offer_;
  std::vector<std::string>& log_;
};

class AraSessionExtension : public ::testing::Test {
 protected:
  void SetUp() override { setenv("LM_AUDIO_NULL", "1", 1); }

  // A session of the test plug-in on the take's channels, its plugins made as doubles.
  std::unique_ptr<AraSession> open(const std::vector<uint32_t>& channels, AraOffer offer, std::string& error) {
    AraOpenRequest request;
    request.pluginId = kTestAraId;
    request.path = path;
    for (uint32_t channel : channels) request.channels.push_back(AraChannelSpec{channel, "", ""});
    auto makePlugin = [this, offer](const std::string& id, std::string& error) -> std::unique_ptr<PluginInstance> {
      log.push_back("create");
      std::unique_ptr<PluginInstance> inner = createAraPlugin(id, error);
      if (!inner) return nullptr;
      return std::make_unique<AraPluginDouble>(std::move(inner), offer, log);
    };
    return AraSession::open(request, [](const Json&) {}, error, makePlugin);
  }

  TempFolder folder;
  const std::string path = writeAraFile(folder);
  std::vector<std::string> log;
};

TEST_F(AraSessionExtension, BindsPreparesAndRendersEachSourceThroughTheExtensionAlone) {
  std::string error;
  std::unique_ptr<AraSession> session = open({2, 0}, AraOffer::Extension, error);
  ASSERT_TRUE(session) << error;
  EXPECT_EQ(session->info()["plugin"].strVal, "LM Test ARA");
  const std::vector<std::string> opened = {"create", "factory",  "bind 7 7", "realtime", "prepare 48000 1024 1 1",
                                           "create", "bind 7 7", "realtime", "prepare 48000 1024 1 1"};
  EXPECT_EQ(log, opened) << "one factory; every instance bound with every role, then prepared for realtime";

  log.clear();
  Json info;
  ASSERT_TRUE(session->renderBegin(info, error)) << error;
  EXPECT_EQ(log, (std::vector<std::string>{"offline", "prepare 48000 1024 1 1", "offline", "prepare 48000 1024 1 1"}));
  std::vector<float> rendered;
  session->renderBlock(kAraFileFrames, rendered);
  ASSERT_EQ(rendered.size(), size_t(kAraFileFrames) * 2);
  for (uint32_t n = 0; n < kAraFileFrames; ++n) {
    ASSERT_NEAR(rendered[n * 2], araFileSample(2, n) * lmtest::kAraDefaultGain, 1e-6) << "frame " << n;
    ASSERT_NEAR(rendered[n * 2 + 1], araFileSample(0, n) * lmtest::kAraDefaultGain, 1e-6) << "frame " << n;
  }
  session->renderEnd();
}

TEST_F(AraSessionExtension, OpeningStopsAtTheFirstRefusalWithItsReason) {
  struct Case {
    AraOffer offer;
    std::string error;
    std::vector<std::string> log;
  };
  const std::vector<Case> cases = {
      {AraOffer::NoExtension, "This plugin has no ARA support", {"create"}},
      {AraOffer::NoFactory, kNoFactoryReason, {"create", "factory"}},
      {AraOffer::RefusesBinding, "The plugin did not accept the ARA document", {"create", "factory", "bind 7 7"}},
  };
  for (const Case& c : cases) {
    log.clear();
    std::string error;
    EXPECT_EQ(open({0}, c.offer, error), nullptr) << c.error;
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(log, c.log) << c.error;
  }
}

}  // namespace
}  // namespace lm::test
