#pragma once
// An Audio Unit platform of in-process units for the tests of plugins/au/. Each unit is
// described by a FakeUnitModel that the test sets up before creating it and reads afterwards:
// which formats its busses take, how it loads, renders, saves, shows its view and answers the
// ARA properties, and a log of what the host asked of it. Editor windows are fakes with a log
// too. The platform knows CoreAudio's labels for the layout tags the host uses.

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plugins/au/au_instance.h"
#include "plugins/au/au_platform.h"

namespace lm::test {

// "aufx"-style codes as numbers.
constexpr uint32_t fourCC(const char (&code)[5]) {
  return uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 | uint32_t(uint8_t(code[2])) << 8 |
         uint32_t(uint8_t(code[3]));
}

// A format as the fake's log writes it: its layout tag "0x790006", "labels" for a list of
// channel labels, or its channel count "2ch" without a layout.
std::string describe(const AUStreamFormat& format);

// How one instantiation attempt ends.
struct FakeLoad {
  enum Result { Loads, Fails, NeverFinishes } result = Loads;
  std::optional<std::string> error{};  // the error's description, with Fails
};

// Which format a bus ends up with when given one; none when the unit refuses it.
using FakeBusRule = std::function<std::optional<AUStreamFormat>(AUScope scope, const AUStreamFormat& format)>;

// Bus rules for the usual kinds of unit.
FakeBusRule acceptsAnything();
FakeBusRule acceptsChannels(uint32_t inputs, uint32_t outputs);  // any layout of those widths
FakeBusRule acceptsLayoutTag(uint32_t tag);                      // both busses, that tag only
FakeBusRule acceptsDescriptions();                               // both busses, label lists only
FakeBusRule perScope(FakeBusRule input, FakeBusRule output);
// Takes any format of that width, and the bus ends up with `result`.
FakeBusRule endsUpAs(AUStreamFormat result);

struct FakeViewModel {
  AUView::Size preferred;
  AUView::Size frame;
  std::function<void(AUView::Size)> observer;
  // The unit's view resizes itself: the frame changes and the observer hears of it.
  void changeFrame(AUView::Size size);
};

struct FakeWindowModel {
  std::string title;
  int width = 0;
  int height = 0;
  bool resizable = true;
  bool visible = false;
  bool destroyed = false;
  bool placed = false;  // moved to a position (else centred)
  int x = 0;
  int y = 0;
  std::vector<std::string> log;  // "show", "resize 300x200", "move 10,20"
  std::function<void()> onClose;
  // The user clicks the close button: the window hides and says so.
  void closeByUser();
};

struct FakeUnitModel {
  std::string name = "Fake Effect";
  std::string manufacturer = "Fakes Inc";
  std::vector<FakeLoad> loads = {FakeLoad{}};  // attempt by attempt; the last one repeats
  bool araHandle = true;                       // has a version 2 handle when loaded for ARA
  size_t inputBusses = 1;
  size_t outputBusses = 1;
  FakeBusRule busRule = acceptsAnything();
  std::string allocationError;  // allocating render resources fails with it when not empty
  double latencySeconds = 0;
  int32_t renderStatus = 0;
  bool pullsIntoOwnBuffers = false;  // hands pullInput its own buffers rather than null pointers
  bool rendersIntoOwnBuffers = false;  // replaces the output buffers' pointers with its own
  PropertyList stateForDocument;
  PropertyList state;
  // Its view: none means the unit offers no view controller.
  std::shared_ptr<FakeViewModel> view;
  bool hasGenericView = true;  // the system can make a generic editor for it
  // ARA properties.
  int32_t araStatus = 0;
  bool araKeepsMagic = true;
  const ARA::ARAFactory* araFactory = nullptr;
  const ARA::ARAPlugInExtensionInstance* araExtension = nullptr;
  AraAudioUnitPlugInExtensionBinding lastBinding;  // as the unit received it

  // What happened: "setFormat in 0x790006", "enable out", "maxFrames 512", "offline 1",
  // "transport", "allocate", "deallocate", "reset", "setState", "requestView", "destroy".
  std::vector<std::string> log;
  std::vector<AUInstantiateRequest> instantiations;
  AUStreamFormat inputFormat;
  AUStreamFormat outputFormat;
  bool allocated = false;
  std::function<AUTransportState()> transportStateBlock;
  AUTransportState lastTransport;  // what the block answered during the last render
  AUTimeStamp lastTimeStamp;
  uint32_t renders = 0;
  std::array<float, 32> firstInputSamples{};  // of each input channel in the last render
  std::function<void(std::unique_ptr<AUView>)> pendingViewRequest;
  std::shared_ptr<FakeViewModel> genericViewModel;  // the system's generic view, once made

  // The view request completes (as it may on any thread, after any delay).
  void deliverView();
  // The formats tried on a bus, described.
  std::vector<std::string> triedFormats(AUScope scope) const;
};

class FakeAUPlatform final : public AUPlatform {
 public:
  // Registers a unit under an "au:" id; returns its model.
  FakeUnitModel& add(const std::string& id);
  // The registry's entries for scanning, by component type.
  std::map<uint32_t, std::vector<AUComponentInfo>> registry;
  // Answers for channelLabelsForTag that replace CoreAudio's; an empty list: an unknown tag.
  std::map<uint32_t, std::vector<uint32_t>> tagLabelAnswers;
  bool windowsAvailable = true;
  std::vector<std::shared_ptr<FakeWindowModel>> windows;  // every window made, in order

  bool findComponent(const AudioComponentDescription& description) override;
  AUInstantiation instantiate(const AUInstantiateRequest& request) override;
  std::vector<AUComponentInfo> components(uint32_t componentType) override;
  bool channelLabelsForTag(uint32_t layoutTag, std::vector<uint32_t>& labels) const override;
  std::unique_ptr<EditorWindow> createEditorWindow(AUView& view, const std::string& title, int width, int height,
                                                   bool resizable, std::function<void()> onClose) override;

 private:
  FakeUnitModel* find(const AudioComponentDescription& description);
  std::vector<std::pair<AudioComponentDescription, std::unique_ptr<FakeUnitModel>>> units_;
};

// A unit made from a model, outside any platform (for an editor host directly).
std::unique_ptr<AUUnit> makeFakeUnit(FakeUnitModel& model, bool version2Handle = false);

// The id the tests register their unit under.
inline constexpr const char* kFakeUnitId = "au:aufx:fake:test";

// A platform with one unit registered under kFakeUnitId.
class FakeUnitTest : public ::testing::Test {
 protected:
  // A new instance of the unit, which from now on takes formats by `rule`; its log starts
  // afresh.
  std::unique_ptr<AUInstance> instanceWith(FakeBusRule rule);

  FakeAUPlatform platform;
  FakeUnitModel& unit = platform.add(kFakeUnitId);
};

// What an instance is prepared for: channel counts and named layouts.
struct ChannelRequest {
  uint32_t in = 2;
  uint32_t out = 2;
  std::string inLayout{};
  std::string outLayout{};
};

// Sets the request's layouts and prepares at 48 kHz for blocks of up to maxFrames.
bool prepareFor(AUInstance& instance, const ChannelRequest& request, uint32_t maxFrames, std::string& error);

// The instance createAUPlugin makes of a unit registered on the platform; null (and a failed
// test) when it cannot be made.
std::unique_ptr<AUInstance> createFakeInstance(FakeAUPlatform& platform, const std::string& id);

}  // namespace lm::test
