#pragma once
// The one seam between the Audio Unit layer and the system that hosts Audio Units. What the
// layer decides by itself (ids, candidate formats and channel orders, the negotiation, input
// and output mapping, latency, settings, the editor window's rules, the ARA records) is
// portable code above this header; an implementation fills it with the system's own calls
// (AudioToolbox, AVFoundation and AppKit on macOS). On Linux (au_platform_linux.cpp) the
// component registry is empty, so no unit, view or window is ever made.
//
// Everything crosses the seam as plain data: formats as a channel count with a layout tag or
// channel labels, state as a property-list dictionary, the ARA properties as the ARA SDK's
// Audio Unit records. Thread tags as in plugins/plugin_instance.h.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "plugins/au/au_property_list.h"
#include "plugins/plugin_ara.h"
#include "ui/editor_window.h"

namespace lm {

// A component description (AudioComponentDescription): the three four-character codes of an
// Audio Unit id, first byte most significant; flags and mask stay 0.
struct AudioComponentDescription {
  uint32_t componentType = 0;
  uint32_t componentSubType = 0;
  uint32_t componentManufacturer = 0;
  uint32_t componentFlags = 0;
  uint32_t componentFlagsMask = 0;
};

// kAudioChannelLayoutTag_UseChannelDescriptions: the layout is its list of channel labels.
constexpr uint32_t kLayoutTagUseChannelDescriptions = 0;

// A stream format of the standard kind (32-bit float, non-interleaved).
struct AUStreamFormat {
  double sampleRate = 0;
  uint32_t channels = 0;
  // The channel layout, if the format has one: a layout tag, or
  // kLayoutTagUseChannelDescriptions with one label per channel in `labels`.
  std::optional<uint32_t> layoutTag;
  std::vector<uint32_t> labels;

  bool operator==(const AUStreamFormat&) const = default;
};

enum class AUScope { Input, Output };

// One channel buffer of a render (an AudioBuffer of one non-interleaved channel).
struct AUChannelBuffer {
  uint32_t byteSize = 0;
  float* data = nullptr;
};

// kAudioTimeStampSampleTimeValid
constexpr uint32_t kTimeStampSampleTimeValid = 1;

struct AUTimeStamp {
  double sampleTime = 0;
  uint32_t flags = 0;
};

// [audio thread] The unit's input request during a render: each buffer is to hold `frames`
// samples, filled in place or, where its data pointer is null, pointed at the host's own.
// Returns the platform's status (0).
using AUPullInput = std::function<int32_t(uint32_t frames, std::span<AUChannelBuffer> buffers)>;

// AUHostTransportStateMoving
constexpr uint32_t kTransportStateMoving = 2;

// What a unit's transport-state request is answered with.
struct AUTransportState {
  uint32_t flags = 0;
  double samplePosition = 0;
  double cycleStart = 0;
  double cycleEnd = 0;
};

// The ARA SDK's Audio Unit property records (ARA_API/ARAAudioUnit.h), field for field. The
// host puts kAraAudioUnitMagic in before reading a property and checks it afterwards.
constexpr uint32_t kAraAudioUnitMagic = 0x41726121;  // 'Ara!'

struct AraAudioUnitFactory {
  uint32_t inOutMagicNumber = 0;
  const ARA::ARAFactory* outFactory = nullptr;
};

struct AraAudioUnitPlugInExtensionBinding {
  uint32_t inOutMagicNumber = 0;
  ARA::ARADocumentControllerRef inDocumentControllerRef = nullptr;
  const ARA::ARAPlugInExtensionInstance* outPlugInExtension = nullptr;
  ARA::ARAPlugInInstanceRoleFlags knownRoles = 0;
  ARA::ARAPlugInInstanceRoleFlags assignedRoles = 0;
};

// A unit's editor view (the view of its view controller), sizes in points.
class AUView {
 public:
  struct Size {
    double width = 0;
    double height = 0;
  };

  // [main thread] Releases the view.
  virtual ~AUView() = default;
  // [main thread] The controller's preferred content size; 0 × 0 when it has none.
  virtual Size preferredSize() const = 0;
  virtual Size frameSize() const = 0;
  virtual void setFrameSize(Size size) = 0;
  // [main thread] onChange(new size) whenever the view's frame changes; null stops it.
  virtual void observeFrame(std::function<void(Size)> onChange) = 0;
};

// One instantiated Audio Unit (AUAudioUnit, and for ARA the AVAudioUnit around it).
class AUUnit {
 public:
  // [main thread] Releases the unit.
  virtual ~AUUnit() = default;

  // [any thread] audioUnitName and manufacturerName.
  virtual std::string name() const = 0;
  virtual std::string manufacturerName() const = 0;

  // [main thread] Busses and formats. setBusFormat sets the format of bus 0 of the scope and
  // tells whether the unit accepted it; busFormat is the format that bus has now.
  virtual size_t busCount(AUScope scope) const = 0;
  virtual bool setBusFormat(AUScope scope, const AUStreamFormat& format) = 0;
  virtual AUStreamFormat busFormat(AUScope scope) const = 0;
  virtual void enableBus(AUScope scope) = 0;  // bus 0

  // [main thread] Settings that take effect at the next allocation of render resources.
  virtual void setMaximumFramesToRender(uint32_t frames) = 0;
  virtual void setRenderingOffline(bool offline) = 0;
  // The answer to the unit's transport-state requests; it runs on the audio thread.
  virtual void setTransportStateBlock(std::function<AUTransportState()> block) = 0;

  // [main thread] Render resources; allocation fails with the error's description.
  virtual bool renderResourcesAllocated() const = 0;
  virtual bool allocateRenderResources(std::string& error) = 0;
  virtual void deallocateRenderResources() = 0;

  // [audio thread, render resources allocated] Renders `frames` frames of output bus 0 into
  // `output` (action flags 0); the unit may replace a buffer's data pointer with its own.
  // The unit asks for its input through pullInput. Returns the platform's status, 0 on success.
  virtual int32_t render(const AUTimeStamp& timeStamp, uint32_t frames, std::span<AUChannelBuffer> output,
                         const AUPullInput& pullInput) = 0;
  // [control thread] Clears the unit's audio state.
  virtual void reset() = 0;
  // [any thread] The unit's latency in seconds.
  virtual double latency() const = 0;

  // [main thread] fullStateForDocument and fullState (none when the unit has none); setting
  // goes through fullStateForDocument.
  virtual PropertyList fullStateForDocument() const = 0;
  virtual PropertyList fullState() const = 0;
  virtual void setFullStateForDocument(const PropertyList& state) = 0;

  // [main thread] Asks for the unit's view controller; done runs later, on any thread, with
  // its view, or null when the unit has none.
  virtual void requestView(std::function<void(std::unique_ptr<AUView>)> done) = 0;
  // [main thread] The system's generic editor for the unit; null where the system has none.
  virtual std::unique_ptr<AUView> genericView() = 0;

  // [any thread] Whether the unit has a version 2 handle (AudioUnit), which only units
  // instantiated for ARA have.
  virtual bool hasVersion2Handle() const = 0;
  // [main thread] The ARA properties (global scope, element 0), read through that handle.
  // They return the platform's status, 0 on success.
  virtual int32_t readAraFactory(AraAudioUnitFactory& record) = 0;
  virtual int32_t readAraBinding(AraAudioUnitPlugInExtensionBinding& record) = 0;
};

// kAudioComponentInstantiation_LoadOutOfProcess
constexpr uint32_t kInstantiationLoadOutOfProcess = 1;

struct AUInstantiateRequest {
  AudioComponentDescription description;
  uint32_t options = 0;  // 0, or kInstantiationLoadOutOfProcess
  // Through AVAudioUnit, so that the unit has the version 2 handle the ARA properties need.
  bool forAra = false;
  std::chrono::seconds timeLimit{30};
};

struct AUInstantiation {
  std::unique_ptr<AUUnit> unit;
  bool timedOut = false;
  // The error's localizedDescription; none when no error object came back.
  std::optional<std::string> error;
};

// What the component registry tells about one component; none where it has no value.
struct AUComponentInfo {
  AudioComponentDescription description;
  std::optional<std::string> name;
  std::optional<std::string> manufacturerName;
  std::optional<std::string> versionString;
  std::optional<std::string> typeName;
  std::optional<std::vector<std::string>> allTagNames;
};

class AUPlatform {
 public:
  virtual ~AUPlatform() = default;

  // [any thread] Whether a component matches (AudioComponentFindNext).
  virtual bool findComponent(const AudioComponentDescription& description) = 0;
  // [control thread, never the main thread] Instantiates on the main thread, waiting for the
  // completion at most request.timeLimit.
  virtual AUInstantiation instantiate(const AUInstantiateRequest& request) = 0;
  // [control thread] The registered components of one type, in the registry's order.
  virtual std::vector<AUComponentInfo> components(uint32_t componentType) = 0;
  // [any thread] Replaces labels with those of a layout tag's channels, in the tag's order
  // (kAudioFormatProperty_ChannelLayoutForTag); false when the system does not know the tag.
  virtual bool channelLabelsForTag(uint32_t layoutTag, std::vector<uint32_t>& labels) const = 0;
  // [main thread] An editor window (ui/editor_window.h) of that content size with the view
  // in it, hidden and centred, resizable or fixed; onClose runs when the user closes it,
  // which only hides it. Null when no window can be made.
  virtual std::unique_ptr<EditorWindow> createEditorWindow(AUView& view, const std::string& title, int width,
                                                           int height, bool resizable,
                                                           std::function<void()> onClose) = 0;
};

// [any thread] This system's Audio Unit platform.
AUPlatform& auPlatform();

}  // namespace lm
