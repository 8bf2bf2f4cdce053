// The Audio Unit platform of a system without Audio Units: its registry is empty, so no id
// is installed, no scan lists a unit, and nothing is ever instantiated.
#include "plugins/au/au_platform.h"

namespace lm {
namespace {

class NoAudioUnits final : public AUPlatform {
 public:
  bool findComponent(const AudioComponentDescription&) override { return false; }
  AUInstantiation instantiate(const AUInstantiateRequest&) override { return {}; }
  std::vector<AUComponentInfo> components(uint32_t) override { return {}; }
  bool channelLabelsForTag(uint32_t, std::vector<uint32_t>&) const override { return false; }
  // No unit here ever has a view to put in a window.
  std::unique_ptr<EditorWindow> createEditorWindow(AUView&, const std::string&, int, int, bool,
                                                   std::function<void()>) override {
    return nullptr;
  }
};

}  // namespace

AUPlatform& auPlatform() {
  static NoAudioUnits platform;
  return platform;
}

}  // namespace lm
