#include "plugins/au/au_editor.h"

#include <cmath>
#include <cstdio>

namespace lm {
namespace {

constexpr AUView::Size kFallbackSize{480, 320};

bool hasArea(AUView::Size size) { return size.width >= 1 && size.height >= 1; }

}  // namespace

AUEditor::AUEditor(AUPlatform& platform, AUUnit& unit, Post post)
    : platform_(platform), unit_(unit), post_(std::move(post)) {}

AUEditor::~AUEditor() {
  *alive_ = false;
  close();
}

void AUEditor::open(const std::string& title, std::function<void()> onClosed) {
  editorClosed_ = std::move(onClosed);
  if (window_) {
    window_->show();
    return;
  }
  if (viewRequested_) return;
  viewRequested_ = true;
  unit_.requestView([this, post = post_, alive = alive_, closes = closeCount_, title](std::unique_ptr<AUView> view) {
    auto delivered = std::make_shared<std::unique_ptr<AUView>>(std::move(view));
    post([this, alive, closes, title, delivered] {
      if (*alive && closes == closeCount_) showWindow(std::move(*delivered), title);
    });
  });
}

void AUEditor::showWindow(std::unique_ptr<AUView> view, const std::string& title) {
  viewRequested_ = false;
  if (window_) return;
  if (!view) view = unit_.genericView();
  if (!view) {
    std::fprintf(stderr, "[au] %s has no editor on this macOS version\n", unit_.name().c_str());
    reportClosed();
    return;
  }

  AUView::Size size = view->preferredSize();
  if (!hasArea(size)) size = view->frameSize();
  if (!hasArea(size)) size = kFallbackSize;
  view->setFrameSize(size);
  const int width = int(std::lround(size.width));
  const int height = int(std::lround(size.height));
  std::unique_ptr<EditorWindow> window =
      platform_.createEditorWindow(*view, title, width, height, /*resizable=*/false, [this, alive = alive_] {
        if (*alive) reportClosed();
      });
  if (!window) {
    std::fprintf(stderr, "[au] no display to open %s's window on\n", unit_.name().c_str());
    reportClosed();
    return;
  }
  if (hasSavedPos_) window->moveTopLeft(savedX_, savedY_);
  contentWidth_ = width;
  contentHeight_ = height;
  view->observeFrame([this](AUView::Size newSize) { followViewSize(newSize); });
  view_ = std::move(view);
  window_ = std::move(window);
  window_->show();
}

void AUEditor::followViewSize(AUView::Size size) {
  if (resizing_ || !window_) return;
  if (std::abs(size.width - contentWidth_) < 0.5 && std::abs(size.height - contentHeight_) < 0.5) return;
  contentWidth_ = int(std::lround(size.width));
  contentHeight_ = int(std::lround(size.height));
  resizing_ = true;
  window_->resize(contentWidth_, contentHeight_);
  resizing_ = false;
}

void AUEditor::reportClosed() {
  // A copy: the callback may open or close the editor, which replaces editorClosed_.
  std::function<void()> callback = editorClosed_;
  if (callback) callback();
}

void AUEditor::close() {
  viewRequested_ = false;
  ++closeCount_;
  if (view_) view_->observeFrame(nullptr);
  window_.reset();
  view_.reset();
}

bool AUEditor::topLeft(int& x, int& y) { return window_ && window_->topLeft(x, y); }

void AUEditor::setTopLeft(int x, int y) {
  savedX_ = x;
  savedY_ = y;
  hasSavedPos_ = true;
  if (window_) window_->moveTopLeft(x, y);
}

}  // namespace lm
