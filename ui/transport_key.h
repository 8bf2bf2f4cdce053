#pragma once
// The transport key: a bare press of the space bar in any editor window of the process is
// taken from the plugin and reported, so the application's play/stop key keeps working while
// an editor has the keyboard.
//
// The rule on X11, where no plugin toolkit can be asked whether one of its text fields has
// the focus: every editor's top-level window holds a passive grab of the space bar without
// modifiers (Caps Lock and Num Lock do not count). Such a press is swallowed and reported
// once; the auto-repeats of the held key are swallowed without a report. With Shift, Control,
// Alt/Meta or Super held the space bar is not grabbed and reaches the plugin, as does every
// other key. While a plugin holds the keyboard itself (an active grab, which toolkits take
// while a text field is edited) the X server gives it the space bar too.

#include <functional>

namespace lm {

// [any thread] Returns at once; onToggle runs on the main thread for every reported press.
// The first call wins; later calls change nothing. Windows opened before the handler was
// installed (by a main-thread task queued here) do not take the key.
void setTransportKeyHandler(std::function<void()> onToggle);

}  // namespace lm
