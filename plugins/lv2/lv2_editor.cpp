// The views of an LV2 plugin's UI, made through suil.
//
// An X11 UI creates its own child of the parent window it is given and may announce its size
// through ui:resize; one that does not (DPF's) is measured by its window once that exists.
// Until then the view is the window's minimum size. Each window the host builds gets a new UI
// instance: an LV2 UI cannot move to another parent. A UI may hold the plugin's instance
// (instance-access), so the instance's owner suspends the view before freeing it.
#include "plugins/lv2/lv2_editor.h"

#include <lv2/atom/atom.h>
#include <lv2/data-access/data-access.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/ui/ui.h>
#include <suil/suil.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "plugins/lv2/lv2_world.h"
#include "ui/main_thread.h"

namespace lm {
namespace {

constexpr EditorSize kMinimumWindow{200, 120};
constexpr int kIdleRate = 60;  // Hz, as the UI is told through ui:updateRate
// suil's port protocol 0: a single float.
constexpr uint32_t kFloatProtocol = 0;

// Where a chosen UI comes from, read from the metadata while the world is held.
struct Lv2UiChoice {
  std::string pluginUri;
  std::string uri;
  std::string type;
  std::string bundlePath;
  std::string binaryPath;
};

std::string pathOf(const LilvNode* uri) {
  char* path = uri ? lilv_file_uri_parse(lilv_node_as_uri(uri), nullptr) : nullptr;
  std::string text = path ? path : "";
  lilv_free(path);
  return text;
}

// [main thread] The UI suil embeds best in an X11 parent; natively embedded ones come first.
std::optional<Lv2UiChoice> chooseUi(const LilvPlugin* plugin) {
  std::optional<Lv2UiChoice> choice;
  withLv2World([&](LilvWorld* world, const Lv2Nodes&) {
    LilvUIs* uis = lilv_plugin_get_uis(plugin);
    LilvNode* host = lilv_new_uri(world, LV2_UI__X11UI);
    unsigned best = 0;
    LILV_FOREACH(uis, i, uis) {
      const LilvUI* ui = lilv_uis_get(uis, i);
      const LilvNode* type = nullptr;
      // 0: suil cannot embed it; 1: natively, higher: through a wrapper of lower quality.
      unsigned quality = lilv_ui_is_supported(ui, suil_ui_supported, host, &type);
      std::string binary = pathOf(lilv_ui_get_binary_uri(ui));
      if (quality == 0 || !type || binary.empty() || (best != 0 && quality >= best)) continue;
      best = quality;
      choice = Lv2UiChoice{lilv_node_as_uri(lilv_plugin_get_uri(plugin)), lilv_node_as_uri(lilv_ui_get_uri(ui)),
                           lilv_node_as_uri(type), pathOf(lilv_ui_get_bundle_uri(ui)), binary};
    }
    lilv_node_free(host);
    lilv_uis_free(uis);
  });
  return choice;
}

class Lv2EditorView final : public EditorView {
 public:
  Lv2EditorView(Lv2UiChoice choice, Lv2UiTarget target, const Lv2PortSet& ports, Lv2UiControls& controls)
      : choice_(std::move(choice)), target_(target), ports_(ports), controls_(controls) {}

  ~Lv2EditorView() override { freeUi(); }

  EditorSize size() override { return size_; }
  bool canResize() override { return false; }
  bool constrain(EditorSize&) override { return false; }
  void resize(EditorSize) override {}

  bool attach(EditorWindow& window, std::function<void(EditorSize)> resizeWindow) override {
    window_ = &window;
    resizeWindow_ = std::move(resizeWindow);
    host_ = suil_host_new(writePort, portIndex, nullptr, nullptr);
    const LV2_Feature* const* features = makeFeatures(window.parentHandle());
    ui_ = suil_instance_new(host_, this, LV2_UI__X11UI, choice_.pluginUri.c_str(), choice_.uri.c_str(),
                            choice_.type.c_str(), choice_.bundlePath.c_str(), choice_.binaryPath.c_str(), features);
    if (!ui_) {
      freeUi();
      return false;
    }
    idle_ = static_cast<const LV2UI_Idle_Interface*>(suil_instance_extension_data(ui_, LV2_UI__idleInterface));
    controls_.forgetTold();  // a new UI is told every value before its first idle
    tick();
    timer_ = addTimer(std::chrono::milliseconds(1000 / kIdleRate), [this] { tick(); });
    return true;
  }

  void detach() override { freeUi(); }

 private:
  // Main thread, at 60 Hz: what the audio side published, then the UI's own work.
  void tick() {
    int width = 0, height = 0;
    if (!sized_ && window_->viewWindowSize(width, height)) uiResize(this, width, height);
    controls_.forEachChange([this](uint32_t port, float value) {
      suil_instance_port_event(ui_, port, sizeof value, kFloatProtocol, &value);
    });
    if (idle_ && idle_->idle) idle_->idle(suil_instance_get_handle(ui_));
  }

  void freeUi() {
    if (timer_) removeTimer(*timer_);
    timer_.reset();
    if (ui_) suil_instance_free(ui_);
    ui_ = nullptr;
    idle_ = nullptr;
    if (host_) suil_host_free(host_);
    host_ = nullptr;
    resizeWindow_ = nullptr;
    window_ = nullptr;
  }

  const LV2_Feature* const* makeFeatures(void* parent) {
    const uint32_t floatType = lv2Urid(LV2_ATOM__Float);
    sampleRate_ = float(target_.sampleRate);
    options_ = {
        {LV2_OPTIONS_INSTANCE, 0, lv2Urid(LV2_PARAMETERS__sampleRate), sizeof(float), floatType, &sampleRate_},
        {LV2_OPTIONS_INSTANCE, 0, lv2Urid(LV2_UI__updateRate), sizeof(float), floatType, &updateRate_},
        {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr},
    };
    dataAccess_.data_access = lilv_instance_get_descriptor(target_.instance)->extension_data;
    features_ = {
        {LV2_UI__parent, parent},
        {LV2_UI__resize, &resize_},
        {LV2_UI__idleInterface, nullptr},
        {LV2_UI__noUserResize, nullptr},
        {LV2_INSTANCE_ACCESS_URI, lilv_instance_get_handle(target_.instance)},
        {LV2_DATA_ACCESS_URI, &dataAccess_},
        {LV2_URID__map, lv2UridMap()},
        {LV2_URID__unmap, lv2UridUnmap()},
        {LV2_OPTIONS__options, options_.data()},
    };
    featureList_.clear();
    for (const LV2_Feature& feature : features_) featureList_.push_back(&feature);
    featureList_.push_back(nullptr);
    return featureList_.data();
  }

  // The UI's callbacks, on the main thread.
  static void writePort(SuilController controller, uint32_t port, uint32_t size, uint32_t protocol,
                        const void* buffer) {
    auto* view = static_cast<Lv2EditorView*>(controller);
    if (protocol != kFloatProtocol || size != sizeof(float)) return;  // events are not carried
    float value;
    std::memcpy(&value, buffer, sizeof value);
    view->controls_.write(port, value);
  }

  static uint32_t portIndex(SuilController controller, const char* symbol) {
    auto* view = static_cast<Lv2EditorView*>(controller);
    for (const Lv2Port& port : view->ports_.ports)
      if (port.symbol == symbol) return port.index;
    return LV2UI_INVALID_PORT_INDEX;
  }

  static int uiResize(LV2UI_Feature_Handle handle, int width, int height) {
    auto* view = static_cast<Lv2EditorView*>(handle);
    if (width <= 0 || height <= 0) return 1;
    view->sized_ = true;
    view->size_ = {width, height};
    if (view->resizeWindow_) view->resizeWindow_(view->size_);
    return 0;
  }

  const Lv2UiChoice choice_;
  const Lv2UiTarget target_;
  const Lv2PortSet& ports_;
  Lv2UiControls& controls_;
  EditorSize size_;
  bool sized_ = false;  // the UI said its size, or its window showed it
  EditorWindow* window_ = nullptr;  // while attached
  std::function<void(EditorSize)> resizeWindow_;

  SuilHost* host_ = nullptr;
  SuilInstance* ui_ = nullptr;
  const LV2UI_Idle_Interface* idle_ = nullptr;
  std::optional<WatchId> timer_;

  // What the features point at, alive as long as the UI.
  float sampleRate_ = 0;
  float updateRate_ = float(kIdleRate);
  std::vector<LV2_Options_Option> options_;
  LV2UI_Resize resize_{this, uiResize};
  LV2_Extension_Data_Feature dataAccess_{};
  std::vector<LV2_Feature> features_;
  std::vector<const LV2_Feature*> featureList_;
};

class Lv2EditorViews final : public EditorViewSource {
 public:
  Lv2EditorViews(const LilvPlugin* plugin, std::string pluginName, const Lv2PortSet& ports, Lv2UiControls& controls,
                 std::function<Lv2UiTarget()> target)
      : plugin_(plugin), pluginName_(std::move(pluginName)), ports_(ports), controls_(controls),
        target_(std::move(target)) {}

  void requestView(std::function<void(MakeView)> deliver) override {
    deliver([this] { return makeView(); });
  }

 private:
  std::unique_ptr<EditorView> makeView() {
    const Lv2UiTarget target = target_();
    std::optional<Lv2UiChoice> choice = target.instance ? chooseUi(plugin_) : std::nullopt;
    if (!choice) {
      std::fprintf(stderr, "[lv2] %s has no editor for this platform\n", pluginName_.c_str());
      return nullptr;
    }
    return std::make_unique<Lv2EditorView>(std::move(*choice), target, ports_, controls_);
  }

  const LilvPlugin* const plugin_;
  const std::string pluginName_;
  const Lv2PortSet& ports_;
  Lv2UiControls& controls_;
  const std::function<Lv2UiTarget()> target_;
};

}  // namespace

std::unique_ptr<EditorHost> makeLv2EditorHost(const LilvPlugin* plugin, const std::string& pluginName,
                                              const Lv2PortSet& ports, Lv2UiControls& controls,
                                              std::function<Lv2UiTarget()> target) {
  return std::make_unique<EditorHost>(
      std::make_unique<Lv2EditorViews>(plugin, pluginName, ports, controls, std::move(target)),
      EditorHost::Config{"lv2", pluginName, kMinimumWindow});
}

}  // namespace lm
