/*
 * Implements the fake Audio Unit platform declared in the header: FakeAUPlatform keeps one
 * FakeUnitModel per registered component and hands out FakeUnit objects that take their behaviour
 * from that model and record the host's calls in its log. Each instantiation takes the model's
 * next FakeLoad, so a test can script failures or timeouts attempt by attempt. Views and editor
 * windows wrap shared models, so a test can still read their frame, visibility and log after the
 * host destroys them. Resizing a window pushes the size into its view's model, which tells the
 * observer. Channel labels come first from test overrides, then from generated discrete and HOA
 * lists, then from a fixed table.
 */
#include "tests/plugins/au/fake_au_platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "plugins/au/au_id.h"

namespace lm::test {
namespace {

// Only Input is logged as "in"; any other scope is logged as "out".
const char* scopeName(AUScope scope) { return scope == AUScope::Input ? "in" : "out"; }

class FakeView final : public AUView {
 public:
  explicit FakeView(std::shared_ptr<FakeViewModel> model) : model_(std::move(model)) {}
  // The shared model can outlive this view, so the callback registered through the view is dropped
  // and later frame changes no longer reach it.
  ~FakeView() override { model_->observer = nullptr; }
  Size preferredSize() const override { return model_->preferred; }
  Size frameSize() const override { return model_->frame; }
  void setFrameSize(Size size) override { model_->changeFrame(size); }
  void observeFrame(std::function<void(Size)> onChange) override { model_->observer = std::move(onChange); }
  FakeViewModel& model() { return *model_; }

 private:
  std::shared_ptr<FakeViewModel> model_;
};

// The window's state lives in a model that FakeAUPlatform::windows also holds, so a test can still
// read it after the host destroys the window; destruction marks it destroyed and hidden.
class FakeWindow final : public EditorWindow {
 public:
  FakeWindow(std::shared_ptr<FakeWindowModel> model, FakeViewModel& view) : model_(std::move(model)), view_(view) {}
  ~FakeWindow() override {
    model_->destroyed = true;
    model_->visible = false;
  }
  void* parentHandle() override { return nullptr; }
  void show() override {
    model_->visible = true;
    model_->log.push_back("show");
  }
  void hide() override {
    model_->visible = false;
    model_->log.push_back("hide");
  }
  // The content view follows the window, as a view controller's view does.
  void resize(int width, int height) override {
    model_->width = width;
    model_->height = height;
    model_->log.push_back("resize " + std::to_string(width) + "x" + std::to_string(height));
    view_.changeFrame({double(width), double(height)});
  }
  // Always reports a position: the model's last x and y.
  bool topLeft(int& x, int& y) override {
    x = model_->x;
    y = model_->y;
    return true;
  }
  void moveTopLeft(int x, int y) override {
    model_->placed = true;
    model_->x = x;
    model_->y = y;
    model_->log.push_back("move " + std::to_string(x) + "," + std::to_string(y));
  }

 private:
  std::shared_ptr<FakeWindowModel> model_;
  FakeViewModel& view_;
};

class FakeUnit final : public AUUnit {
 public:
  // instantiate passes true for version2Handle only when the request is for ARA and the model has
  // araHandle.
  FakeUnit(FakeUnitModel& model, bool version2Handle) : model_(model), version2Handle_(version2Handle) {}
  ~FakeUnit() override { model_.log.push_back("destroy"); }

  std::string name() const override { return model_.name; }
  std::string manufacturerName() const override { return model_.manufacturer; }

  size_t busCount(AUScope scope) const override {
    return scope == AUScope::Input ? model_.inputBusses : model_.outputBusses;
  }
  bool setBusFormat(AUScope scope, const AUStreamFormat& format) override {
    model_.log.push_back(std::string("setFormat ") + scopeName(scope) + " " + describe(format));
    // The rule decides both whether the format is taken and which format the bus ends up with; the
    // attempt is logged before the rule runs, so refused formats also appear in triedFormats.
    std::optional<AUStreamFormat> taken = model_.busRule(scope, format);
    if (!taken) return false;
    (scope == AUScope::Input ? model_.inputFormat : model_.outputFormat) = *taken;
    return true;
  }
  AUStreamFormat busFormat(AUScope scope) const override {
    return scope == AUScope::Input ? model_.inputFormat : model_.outputFormat;
  }
  void enableBus(AUScope scope) override { model_.log.push_back(std::string("enable ") + scopeName(scope)); }

  void setMaximumFramesToRender(uint32_t frames) override {
    maxFrames_ = frames;
    model_.log.push_back("maxFrames " + std::to_string(frames));
  }
  void setRenderingOffline(bool offline) override { model_.log.push_back("offline " + std::to_string(offline)); }
  void setTransportStateBlock(std::function<AUTransportState()> block) override {
    model_.transportStateBlock = std::move(block);
    model_.log.push_back("transport");
  }

  bool renderResourcesAllocated() const override { return model_.allocated; }
  bool allocateRenderResources(std::string& error) override {
    model_.log.push_back("allocate");
    if (!model_.allocationError.empty()) {
      error = model_.allocationError;
      return false;
    }
    // Buffers are sized from the bus formats held now and the last setMaximumFramesToRender, so
    // both must be set before allocation; with 2 input channels and 512 frames, inputStore_ holds
    // two vectors of 512 samples.
    inputStore_.assign(model_.inputFormat.channels, std::vector<float>(maxFrames_));
    outputStore_.assign(model_.outputFormat.channels, std::vector<float>(maxFrames_));
    inputList_.assign(model_.inputFormat.channels, AUChannelBuffer{});
    model_.allocated = true;
    return true;
  }
  void deallocateRenderResources() override {
    model_.log.push_back("deallocate");
    model_.allocated = false;
  }

  // Output channel k is input channel k (modulo the inputs) times k + 1.
  int32_t render(const AUTimeStamp& timeStamp, uint32_t frames, std::span<AUChannelBuffer> output,
                 const AUPullInput& pullInput) override {
    model_.lastTimeStamp = timeStamp;
    ++model_.renders;
    // The timestamp, the render count and the transport answer are recorded before renderStatus is
    // checked, so they update even when the render fails.
    if (model_.transportStateBlock) model_.lastTransport = model_.transportStateBlock();
    if (model_.renderStatus != 0) return model_.renderStatus;
    // The pull list is rebuilt for every render: null data pointers leave it to pullInput to
    // supply buffers, unless the model has the unit offer its own inputStore_.
    for (size_t c = 0; c < inputList_.size(); ++c)
      inputList_[c] = AUChannelBuffer{0, model_.pullsIntoOwnBuffers ? inputStore_[c].data() : nullptr};
    if (int32_t status = pullInput(frames, inputList_); status != 0) return status;
    // Keeps the first sample of each input channel, up to the 32 that firstInputSamples holds.
    for (size_t c = 0; c < inputList_.size() && c < model_.firstInputSamples.size(); ++c)
      model_.firstInputSamples[c] = inputList_[c].data[0];
    for (size_t k = 0; k < output.size(); ++k) {
      if (model_.rendersIntoOwnBuffers) output[k].data = outputStore_[k].data();
      // With 2 inputs and 3 outputs, output 2 reads input 0 (2 % 2) and is scaled by 3.
      const float* input = inputList_[k % inputList_.size()].data;
      for (uint32_t n = 0; n < frames; ++n) output[k].data[n] = input[n] * float(k + 1);
    }
    return 0;
  }
  void reset() override { model_.log.push_back("reset"); }
  double latency() const override { return model_.latencySeconds; }

  PropertyList fullStateForDocument() const override { return model_.stateForDocument.copy(); }
  PropertyList fullState() const override { return model_.state.copy(); }
  void setFullStateForDocument(const PropertyList& state) override {
    model_.log.push_back("setState");
    model_.stateForDocument = state.copy();
  }

  void requestView(std::function<void(std::unique_ptr<AUView>)> done) override {
    model_.log.push_back("requestView");
    // The request stays pending until the test calls deliverView, which lets a test complete it
    // late.
    model_.pendingViewRequest = std::move(done);
  }
  std::unique_ptr<AUView> genericView() override {
    // Each call makes a new generic view model with a preferred size of 400x300 and stores it in
    // genericViewModel, replacing any earlier one.
    if (!model_.hasGenericView) return nullptr;
    auto generic = std::make_shared<FakeViewModel>();
    generic->preferred = {400, 300};
    model_.genericViewModel = generic;
    return std::make_unique<FakeView>(generic);
  }

  bool hasVersion2Handle() const override { return version2Handle_; }
  int32_t readAraFactory(AraAudioUnitFactory& record) override {
    model_.log.push_back("readAraFactory");
    // The record is filled only when it carries kAraAudioUnitMagic and araStatus is 0; otherwise
    // araStatus is returned, which is 0 when only the magic number is wrong, and the record is
    // left as it came. With araKeepsMagic false, a filled record gets a zero magic number.
    if (record.inOutMagicNumber != kAraAudioUnitMagic || model_.araStatus != 0) return model_.araStatus;
    if (!model_.araKeepsMagic) record.inOutMagicNumber = 0;
    record.outFactory = model_.araFactory;
    return 0;
  }
  int32_t readAraBinding(AraAudioUnitPlugInExtensionBinding& record) override {
    model_.log.push_back("readAraBinding");
    // The binding is recorded before the checks, so lastBinding shows what the host sent even when
    // it is refused.
    model_.lastBinding = record;
    if (record.inOutMagicNumber != kAraAudioUnitMagic || model_.araStatus != 0) return model_.araStatus;
    if (!model_.araKeepsMagic) record.inOutMagicNumber = 0;
    record.outPlugInExtension = model_.araExtension;
    return 0;
  }

 private:
  FakeUnitModel& model_;
  const bool version2Handle_;
  uint32_t maxFrames_ = 0;
  std::vector<std::vector<float>> inputStore_;
  std::vector<std::vector<float>> outputStore_;
  std::vector<AUChannelBuffer> inputList_;
};

// CoreAudio's labels (kAudioFormatProperty_ChannelLayoutForTag) for the tags the host uses.
// Atmos 7.1.4 answers with the newer side, back and top-back labels that recent systems give.
const std::map<uint32_t, std::vector<uint32_t>>& tagLabels() {
  // Consulted by channelLabelsForTag only after test overrides and the generated discrete and HOA
  // families.
  static const std::map<uint32_t, std::vector<uint32_t>> kLabels = {
      {0x710003, {1, 2, 3}},                                  // MPEG 3.0 A: L R C
      {0x6C0004, {1, 2, 5, 6}},                               // Quadraphonic: L R Ls Rs
      {0x750005, {1, 2, 3, 5, 6}},                            // MPEG 5.0 A: L R C Ls Rs
      {0x760005, {1, 2, 5, 6, 3}},                            // MPEG 5.0 B: L R Ls Rs C
      {0x790006, {1, 2, 3, 4, 5, 6}},                         // MPEG 5.1 A: L R C LFE Ls Rs
      {0x8B0006, {1, 2, 5, 6, 3, 9}},                         // AudioUnit 6.0: L R Ls Rs C Cs
      {0x8C0007, {1, 2, 5, 6, 3, 33, 34}},                    // AudioUnit 7.0: L R Ls Rs C Rls Rrs
      {0x800008, {1, 2, 3, 4, 5, 6, 33, 34}},                 // MPEG 7.1 C: L R C LFE Ls Rs Rls Rrs
      {0x6F0008, {1, 2, 5, 6, 3, 9, 35, 36}},                 // Octagonal: L R Ls Rs C Cs Lw Rw
      {0xC3000A, {1, 2, 3, 4, 5, 6, 13, 15, 52, 54}},         // Atmos 5.1.4: L R C LFE Ls Rs Vhl Vhr Ltr Rtr
      {0xC0000C, {1, 2, 3, 4, 55, 56, 63, 64, 13, 15, 16, 18}},  // Atmos 7.1.4
  };
  return kLabels;
}

}  // namespace

std::string describe(const AUStreamFormat& format) {
  // With no tag, a 2-channel format is written as "2ch"; with tag 0x790006 it is written as
  // "0x790006", in upper-case hex without leading zeros.
  if (!format.layoutTag) return std::to_string(format.channels) + "ch";
  if (*format.layoutTag == kLayoutTagUseChannelDescriptions) return "labels";
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", *format.layoutTag);
  return text;
}

FakeBusRule acceptsAnything() {
  // Never refuses, and the bus ends up with exactly the format offered.
  return [](AUScope, const AUStreamFormat& format) { return std::optional<AUStreamFormat>(format); };
}

FakeBusRule acceptsChannels(uint32_t inputs, uint32_t outputs) {
  return [=](AUScope scope, const AUStreamFormat& format) -> std::optional<AUStreamFormat> {
    // Only the width is checked, so any layout tag, or none, passes with it.
    if (format.channels != (scope == AUScope::Input ? inputs : outputs)) return std::nullopt;
    return format;
  };
}

FakeBusRule acceptsLayoutTag(uint32_t tag) {
  return [=](AUScope, const AUStreamFormat& format) -> std::optional<AUStreamFormat> {
    // A format without a layout tag is never equal to the tag, so it is refused.
    if (format.layoutTag != tag) return std::nullopt;
    return format;
  };
}

FakeBusRule acceptsDescriptions() { return acceptsLayoutTag(kLayoutTagUseChannelDescriptions); }

FakeBusRule perScope(FakeBusRule input, FakeBusRule output) {
  return [=](AUScope scope, const AUStreamFormat& format) {
    // Picks a rule by scope; the chosen rule still receives the scope.
    return scope == AUScope::Input ? input(scope, format) : output(scope, format);
  };
}

FakeBusRule endsUpAs(AUStreamFormat result) {
  return [=](AUScope, const AUStreamFormat& format) -> std::optional<AUStreamFormat> {
    // The width must match, but the offered layout is replaced by `result`, so the bus can end up
    // with a format the host did not ask for.
    if (format.channels != result.channels) return std::nullopt;
    return result;
  };
}

void FakeViewModel::changeFrame(AUView::Size size) {
  frame = size;
  if (observer) observer(size);
}

void FakeWindowModel::closeByUser() {
  visible = false;
  log.push_back("closed by user");
  if (onClose) onClose();
}

void FakeUnitModel::deliverView() {
  // The callback is moved out and the slot cleared before the call, so a callback that makes a new
  // request leaves that request pending instead of having it wiped; a model without a view
  // delivers null.
  auto done = std::move(pendingViewRequest);
  pendingViewRequest = nullptr;
  done(view ? std::make_unique<FakeView>(view) : nullptr);
}

// Returns the describe() text of each setFormat entry for that scope, in log order; clearing the
// log, as instanceWith does, clears this history too.
std::vector<std::string> FakeUnitModel::triedFormats(AUScope scope) const {
  const std::string prefix = std::string("setFormat ") + scopeName(scope) + " ";
  std::vector<std::string> tried;
  for (const std::string& line : log)
    if (line.starts_with(prefix)) tried.push_back(line.substr(prefix.size()));
  return tried;
}

FakeUnitModel& FakeAUPlatform::add(const std::string& id) {
  AudioComponentDescription description;
  // An id that parseAUId rejects throws, so a bad id fails while the test is set up.
  if (!parseAUId(id, description)) throw std::invalid_argument("not an Audio Unit id: " + id);
  // Each model is a separate allocation, so the reference returned here stays valid as units_
  // grows.
  units_.emplace_back(description, std::make_unique<FakeUnitModel>());
  return *units_.back().second;
}

FakeUnitModel* FakeAUPlatform::find(const AudioComponentDescription& description) {
  for (auto& [registered, model] : units_) {
    // A unit is matched on type, subtype and manufacturer; when a description is registered twice,
    // the first registration is found.
    if (registered.componentType == description.componentType &&
        registered.componentSubType == description.componentSubType &&
        registered.componentManufacturer == description.componentManufacturer)
      return model.get();
  }
  return nullptr;
}

bool FakeAUPlatform::findComponent(const AudioComponentDescription& description) {
  return find(description) != nullptr;
}

AUInstantiation FakeAUPlatform::instantiate(const AUInstantiateRequest& request) {
  FakeUnitModel& model = *find(request.description);
  model.instantiations.push_back(request);
  // Attempt n uses loads[n - 1], and the last entry repeats: with loads {Fails, Loads}, attempt 1
  // fails and attempts 2 and 3 load.
  const FakeLoad& load = model.loads[std::min(model.instantiations.size(), model.loads.size()) - 1];
  AUInstantiation result;
  switch (load.result) {
    case FakeLoad::Loads: result.unit = makeFakeUnit(model, request.forAra && model.araHandle); break;
    case FakeLoad::Fails: result.error = load.error; break;
    case FakeLoad::NeverFinishes: result.timedOut = true; break;
  }
  return result;
}

std::vector<AUComponentInfo> FakeAUPlatform::components(uint32_t componentType) {
  auto it = registry.find(componentType);
  // An unregistered type yields an empty list.
  return it == registry.end() ? std::vector<AUComponentInfo>{} : it->second;
}

bool FakeAUPlatform::channelLabelsForTag(uint32_t layoutTag, std::vector<uint32_t>& labels) const {
  if (auto answer = tagLabelAnswers.find(layoutTag); answer != tagLabelAnswers.end()) {
    labels = answer->second;
    // An override with an empty list returns false, so a test can make a tag in the table unknown.
    return !labels.empty();
  }
  // The low 16 bits give the channel count: tag 0x930003 yields labels 0x10000, 0x10001 and
  // 0x10002, and an HOA tag counts up the same way from 0x20000.
  const uint32_t channels = layoutTag & 0xFFFF;
  switch (layoutTag >> 16) {
    case 0x93:  // DiscreteInOrder: Discrete_0, Discrete_1, ...
    case 0xBE:  // HOA ACN SN3D: HOA_ACN_0, HOA_ACN_1, ...
      labels.clear();
      for (uint32_t k = 0; k < channels; ++k) labels.push_back((layoutTag >> 16 == 0x93 ? 0x10000 : 0x20000) + k);
      return true;
    default: break;
  }
  auto it = tagLabels().find(layoutTag);
  if (it == tagLabels().end()) return false;
  labels = it->second;
  return true;
}

std::unique_ptr<EditorWindow> FakeAUPlatform::createEditorWindow(AUView& view, const std::string& title, int width,
                                                                 int height, bool resizable,
                                                                 std::function<void()> onClose) {
  // With windowsAvailable false, no window is made and null is returned.
  if (!windowsAvailable) return nullptr;
  auto model = std::make_shared<FakeWindowModel>();
  model->title = title;
  model->width = width;
  model->height = height;
  model->resizable = resizable;
  model->onClose = std::move(onClose);
  windows.push_back(model);
  // The view must be a FakeView, since dynamic_cast on a reference throws std::bad_cast otherwise;
  // the window then resizes that view's model.
  return std::make_unique<FakeWindow>(model, dynamic_cast<FakeView&>(view).model());
}

std::unique_ptr<AUUnit> makeFakeUnit(FakeUnitModel& model, bool version2Handle) {
  return std::make_unique<FakeUnit>(model, version2Handle);
}

bool prepareFor(AUInstance& instance, const ChannelRequest& request, uint32_t maxFrames, std::string& error) {
  instance.setLayout(request.inLayout);
  instance.setOutLayout(request.outLayout);
  // The layouts are set before prepare, at a fixed sample rate of 48000.
  return instance.prepare(48000, maxFrames, request.in, request.out, error);
}

std::unique_ptr<AUInstance> createFakeInstance(FakeAUPlatform& platform, const std::string& id) {
  std::string error;
  std::unique_ptr<PluginInstance> instance = createAUPlugin(platform, id, error);
  EXPECT_TRUE(instance) << error;
  // When createAUPlugin fails, EXPECT_TRUE records the failure without stopping the test, and null
  // is returned.
  return std::unique_ptr<AUInstance>(dynamic_cast<AUInstance*>(instance.release()));
}

std::unique_ptr<AUInstance> FakeUnitTest::instanceWith(FakeBusRule rule) {
  // The rule and the cleared log take effect before the instance is created, so everything logged
  // from here on, including any calls made during creation, belongs to this instance.
  unit.busRule = std::move(rule);
  unit.log.clear();
  return createFakeInstance(platform, kFakeUnitId);
}

}  // namespace lm::test
