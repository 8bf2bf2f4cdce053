// The views of an Audio Unit's editor. Sizes cross the seam in points; windows take whole
// pixels, so the window follows the view's frame only once it is half a point off.
#include "plugins/au/au_editor.h"

#include <cmath>
#include <cstdio>

namespace lm {
namespace {

constexpr AUView::Size kFallbackSize{480, 320};

bool hasArea(AUView::Size size) { return size.width >= 1 && size.height >= 1; }

EditorSize nearestPixels(AUView::Size size) { return {int(std::lround(size.width)), int(std::lround(size.height))}; }

class AUEditorView final : public EditorView {
 public:
  // Gives the view its size: the controller's preferred one, else its frame's, else the
  // fallback.
  AUEditorView(AUPlatform& platform, std::unique_ptr<AUView> view) : platform_(platform), view_(std::move(view)) {
    AUView::Size size = view_->preferredSize();
    if (!hasArea(size)) size = view_->frameSize();
    if (!hasArea(size)) size = kFallbackSize;
    view_->setFrameSize(size);
    windowSize_ = nearestPixels(size);
  }

  EditorSize size() override { return windowSize_; }
  // The view is the window's content: only the unit sizes it.
  bool canResize() override { return false; }
  bool constrain(EditorSize&) override { return false; }
  void resize(EditorSize size) override { view_->setFrameSize({double(size.width), double(size.height)}); }

  // A fixed window has no size changes by the user to report.
  std::unique_ptr<EditorWindow> makeWindow(const std::string& title, EditorSize size, bool resizable,
                                           std::function<void()> onClose, std::function<void(int, int)>) override {
    return platform_.createEditorWindow(*view_, title, size.width, size.height, resizable, std::move(onClose));
  }

  bool attach(EditorWindow&, std::function<void(EditorSize)> resizeWindow) override {
    resizeWindow_ = std::move(resizeWindow);
    view_->observeFrame([this](AUView::Size size) { followFrame(size); });
    return true;
  }

  void detach() override {
    view_->observeFrame(nullptr);
    resizeWindow_ = nullptr;
  }

 private:
  void followFrame(AUView::Size size) {
    if (following_) return;
    if (std::abs(size.width - windowSize_.width) < 0.5 && std::abs(size.height - windowSize_.height) < 0.5) return;
    windowSize_ = nearestPixels(size);
    // Resizing the window moves the view's frame again, which must not start another resize.
    following_ = true;
    resizeWindow_(windowSize_);
    following_ = false;
  }

  AUPlatform& platform_;
  std::unique_ptr<AUView> view_;
  EditorSize windowSize_;  // the window's content size
  std::function<void(EditorSize)> resizeWindow_;
  bool following_ = false;  // set while the window follows the view
};

class AUEditorViews final : public EditorViewSource {
 public:
  AUEditorViews(AUPlatform& platform, AUUnit& unit) : platform_(platform), unit_(unit) {}

  void requestView(std::function<void(MakeView)> deliver) override {
    unit_.requestView([this, deliver = std::move(deliver)](std::unique_ptr<AUView> view) {
      auto delivered = std::make_shared<std::unique_ptr<AUView>>(std::move(view));
      deliver([this, delivered] { return makeView(std::move(*delivered)); });
    });
  }

 private:
  std::unique_ptr<EditorView> makeView(std::unique_ptr<AUView> view) {
    if (!view) view = unit_.genericView();
    if (!view) {
      std::fprintf(stderr, "[au] %s has no editor on this macOS version\n", unit_.name().c_str());
      return nullptr;
    }
    return std::make_unique<AUEditorView>(platform_, std::move(view));
  }

  AUPlatform& platform_;
  AUUnit& unit_;
};

}  // namespace

std::unique_ptr<EditorHost> makeAUEditorHost(AUPlatform& platform, AUUnit& unit, EditorHost::Post post) {
  return std::make_unique<EditorHost>(std::make_unique<AUEditorViews>(platform, unit),
                                      EditorHost::Config{"au", unit.name(), {}, std::move(post)});
}

}  // namespace lm
