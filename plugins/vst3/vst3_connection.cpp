/*
 * Creates a VST 3 plugin's component and edit controller from its factory and connects the two
 * through QueuingConnectionProxy objects. setUp handles three cases: a component that is its own
 * controller, a component that names no controller class, and a separate controller that must be
 * initialised and connected both ways. Once the component is held, any later failure calls fail.
 * Each proxy delivers a message at once when its thread checker passes; otherwise it posts the
 * message to the UI thread and keeps both the proxy and the message alive until delivery.
 */
#include "plugins/vst3/vst3_connection.h"

#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "ui/main_thread.h"

namespace lm {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

bool initialise(FUnknown* object, FUnknown* context) {
  FUnknownPtr<IPluginBase> base(object);
  return base && base->initialize(context) == kResultOk;
}

}  // namespace

bool Provider::setUp(FUnknown* context) {
  auto newComponent = factory.createInstance<IComponent>(classInfo.ID());
  if (!newComponent || !initialise(newComponent, context)) return false;
  // Held from here on, so that a later failure terminates it.
  component = newComponent;

  // A component that is also the controller needs no connection points.
  if (auto single = U::cast<IEditController>(component)) {
    controller = single;
    return true;
  }
  TUID controllerId;
  // A component that names no controller class still succeeds, without a controller.
  if (component->getControllerClassId(controllerId) != kResultOk) return true;

  auto newController = factory.createInstance<IEditController>(VST3::UID(controllerId));
  if (!newController || !initialise(newController, context)) {
    fail();
    return false;
  }
  controller = newController;

  FUnknownPtr<IConnectionPoint> componentPoint(component);
  FUnknownPtr<IConnectionPoint> controllerPoint(controller);
  if (!componentPoint || !controllerPoint) {
    fail();
    return false;
  }
  componentCP = owned(new QueuingConnectionProxy(componentPoint));
  controllerCP = owned(new QueuingConnectionProxy(controllerPoint));
  // Each proxy connects to the other side's point, so messages flow both ways.
  if (componentCP->connect(controllerPoint) != kResultOk || controllerCP->connect(componentPoint) != kResultOk) {
    fail();
    return false;
  }
  return true;
}

tresult PLUGIN_API QueuingConnectionProxy::notify(IMessage* message) {
  if (!dstConnection) return kResultFalse;
  // On a thread the checker accepts, the message goes straight through and the plugin's own result
  // is returned.
  if (threadChecker->test()) return dstConnection->notify(message);
  if (!message) return kInvalidArgument;
  // The IPtr captures keep the proxy and the message alive until the task runs. The task checks
  // dstConnection again because it may have been cleared by then. The kResultOk returned here does
  // not carry the later notify's result.
  postToUi([proxy = IPtr<QueuingConnectionProxy>(this), kept = IPtr<IMessage>(message)] {
    if (proxy->dstConnection) proxy->dstConnection->notify(kept);
  });
  return kResultOk;
}

}  // namespace lm
