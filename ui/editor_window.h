#pragma once
// The window a plugin's editor lives in: created hidden and centred on the primary monitor,
// kept above ordinary windows, hidden (not destroyed) when the user closes it. Positions are
// the top-left corner of the window's frame (title bar included), in pixels from the primary
// monitor's top-left corner, x to the right and y downwards. Every operation, creation and
// destruction included, is [main thread]; the callbacks run there too.

#include <functional>
#include <memory>
#include <string>

namespace lm {

class EditorWindow {
 public:
  // Null when no window can be made (no display). onClose runs when the user closes the
  // window, after it was hidden, and when the window is lost with its display or destroyed by
  // another client (lost() is then true); onResize(width, height) whenever the content size
  // changes, by the user or by resize(). A fixed-size (not resizable) window can only be
  // resized by resize().
  static std::unique_ptr<EditorWindow> create(const std::string& title, int width, int height, bool resizable,
                                              std::function<void()> onClose,
                                              std::function<void(int width, int height)> onResize);

  virtual ~EditorWindow() = default;

  // The native window a plugin's view attaches to (an X11 Window id on X11).
  virtual void* parentHandle() = 0;
  // Shows the window in front and gives it the keyboard.
  virtual void show() = 0;
  virtual void hide() = 0;
  // Sets the content size.
  virtual void resize(int width, int height) = 0;
  virtual bool topLeft(int& x, int& y) = 0;
  // Moves the window there unless the place is out of reach (its title bar off every
  // monitor's usable area); then the window stays where it is.
  virtual void moveTopLeft(int x, int y) = 0;
  // The size of the first native window a plugin's view made inside this one, for views that
  // never say their size; false while there is none.
  virtual bool viewWindowSize(int& /*width*/, int& /*height*/) { return false; }
  // Whether the display the window was on went away (the X server ended), or another client
  // destroyed the window: it can never be shown again, and its owner should build a new one.
  virtual bool lost() const { return false; }
};

}  // namespace lm
