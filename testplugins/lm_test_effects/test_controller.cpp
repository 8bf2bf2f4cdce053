// The edit controller of the Gain family. It turns the processor's latency message into a
// restartComponent call and keeps a report of what it was told, which it saves as its state.
// The Editor classes' controller also has an editor and a timer on the host's run loop.
#include <pthread.h>

#include <cstring>

#include "plugin_classes.h"
#include "base/source/fstreamer.h"
#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/base/ustring.h"
#include "pluginterfaces/vst/ivstchannelcontextinfo.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "public.sdk/source/vst/vsteditcontroller.h"
#include "pluginterfaces/gui/iplugview.h"
#include "test_editor.h"
#include "test_effects.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace lmtest {
namespace {

class TestController : public EditController, public ChannelContext::IInfoListener, public Linux::ITimerHandler {
 public:
  // The editor kind is fixed for the instance's life and decides whether createView and the host
  // timer are used.
  explicit TestController(EditorKind editor) : editor_(editor) {}

  tresult PLUGIN_API initialize(FUnknown* context) override {
    tresult result = EditController::initialize(context);
    if (result != kResultOk) return result;
    // Remembered so notify can tell whether messages arrive on the thread that initialised the
    // controller.
    initThread_ = pthread_self();
    // Only the Editor classes start the host timer, and only when the host context offers
    // IRunLoop. The reference queryInterface adds is held in hostRunLoop_ until terminate releases
    // it; 10 is the interval in milliseconds.
    if (editor_ != EditorKind::none && context &&
        context->queryInterface(Linux::IRunLoop::iid, reinterpret_cast<void**>(&hostRunLoop_)) == kResultOk)
      hostRunLoop_->registerTimer(this, 10);
    parameters.addParameter(STR16("Gain"), nullptr, 0, 1.0, ParameterInfo::kCanAutomate, kGainParam);
    parameters.addParameter(STR16("Latency"), nullptr, 0, 0.0, ParameterInfo::kCanAutomate, kLatencyParam);
    // Step count 1 makes Fail a two-state switch; the processor treats values above 0.5 as
    // failing.
    parameters.addParameter(STR16("Fail"), nullptr, 1, 0.0, ParameterInfo::kNoFlags, kFailParam);
    // Read-only, so its values come from the processor's output parameter changes rather than from
    // the user.
    parameters.addParameter(STR16("Peak"), nullptr, 0, 0.0, ParameterInfo::kIsReadOnly, kPeakParam);
    return kResultOk;
  }

  tresult PLUGIN_API setComponentState(IBStream* state) override {
    IBStreamer in(state, kLittleEndian);
    double gain = 0, latency = 0;
    // The stream holds what TestProcessor::getState writes: gain, then normalised latency, each a
    // little-endian double. A shorter stream is refused and both parameters are left alone.
    if (!in.readDouble(gain) || !in.readDouble(latency)) return kResultFalse;
    setParamNormalized(kGainParam, gain);
    setParamNormalized(kLatencyParam, latency);
    return kResultOk;
  }

  tresult PLUGIN_API notify(IMessage* message) override {
    // Every other message, and a null one, goes to the base class.
    if (!message || strcmp(message->getMessageID(), kLatencyMessage) != 0) return EditController::notify(message);
    ++report_.latencyMessages;
    // An AND over all messages: a single one on another thread turns the flag false for good.
    report_.messagesOnInitThread &= pthread_equal(pthread_self(), initThread_) != 0;
    // Without a component handler the message is still counted, but the host is not asked to
    // re-read the latency.
    if (componentHandler) componentHandler->restartComponent(kLatencyChanged);
    return kResultOk;
  }

  tresult PLUGIN_API setChannelContextInfos(IAttributeList* list) override {
    if (!list) return kInvalidArgument;
    TChar name[256] = {};
    // The name is copied as UTF-16 up to its terminator; without the key the previous name stays.
    if (list->getString(ChannelContext::kChannelNameKey, name, sizeof name) == kResultTrue)
      report_.trackName = reinterpret_cast<const char16_t*>(name);
    int64 length = 0;
    // trackNameLength keeps its -1 until the host sends this key.
    if (list->getInt(ChannelContext::kChannelNameLengthKey, length) == kResultTrue) report_.trackNameLength = length;
    return kResultOk;
  }

  tresult PLUGIN_API getState(IBStream* state) override {
    // Peak is the only report field held in a parameter, so it is copied in just before encoding.
    report_.peak = getParamNormalized(kPeakParam);
    std::vector<uint8_t> bytes = report_.encode();
    int32 written = 0;
    // The write result is returned as is; the count of bytes written is not checked.
    return state->write(bytes.data(), int32(bytes.size()), &written);
  }

  // The report describes this instance's life; restoring one would only confuse the tests.
  tresult PLUGIN_API setState(IBStream*) override { return kResultOk; }

  IPlugView* PLUGIN_API createView(FIDString name) override {
    // Only the editor view type gets a view, and only for the Editor classes.
    if (editor_ == EditorKind::none || !name || std::strcmp(name, ViewType::kEditor) != 0) return nullptr;
    // The view logs keys straight into the report, so the controller must outlive any view it
    // creates.
    return createTestEditor(editor_ == EditorKind::resizable, report_.editorKeys);
  }

  // Counts ticks of the 10 ms timer registered in initialize.
  void PLUGIN_API onTimer() override { ++report_.hostTimerTicks; }

  tresult PLUGIN_API terminate() override {
    if (hostRunLoop_) {
      // Unregisters before releasing, so the run loop holds no pointer to this handler once the
      // reference is gone.
      hostRunLoop_->unregisterTimer(this);
      hostRunLoop_->release();
      hostRunLoop_ = nullptr;
    }
    return EditController::terminate();
  }

  OBJ_METHODS(TestController, EditController)
  DEFINE_INTERFACES
    DEF_INTERFACE(ChannelContext::IInfoListener)
    DEF_INTERFACE(Linux::ITimerHandler)
  END_DEFINE_INTERFACES(EditController)
  REFCOUNT_METHODS(EditController)

 private:
  const EditorKind editor_;
  Linux::IRunLoop* hostRunLoop_ = nullptr;  // while the timer runs
  pthread_t initThread_{};
  ControllerReport report_;
};

}  // namespace

FUnknown* createTestController(void* editorKind) {
  // The context must point to an EditorKind; the factory registers every controller class with
  // one.
  return static_cast<IEditController*>(new TestController(*static_cast<const EditorKind*>(editorKind)));
}

}  // namespace lmtest
