#pragma once
// What the host tests need to know about the LmTestEffects module: its class ids, parameter
// ids and the report its controller writes as its state.
//
// Classes (all but the controller are audio effects):
//   Gain            flexible buses (any arrangement), controller, gain/latency/fail parameters,
//                   a Peak output parameter; a latency edit makes the processor tell the
//                   controller from the audio thread, and the controller calls restartComponent.
//   StereoOnly      keeps stereo and silently ignores any other arrangement.
//   MonoToStereo    mono in, stereo out; refuses any other arrangement.
//   NoController    the Gain processor without a controller class.
//   BrokenInit      a component whose initialize fails.
//   SingleComponent processor and controller in one object, stereo gain.
//   Editor          the Gain processor with a controller that has an X11 editor of a fixed size.
//   ResizableEditor the same with a resizable editor.
//
// The editor (platform "X11EmbedWindowID") needs the frame's IRunLoop to attach. It opens at
// kEditorWidth x kEditorHeight in a child window of its own X connection, draws coloured
// bars, and at its first timer tick asks the frame for kAskedWidth x kAskedHeight. The
// resizable one takes sizes in steps of 10 pixels (checkSizeConstraint rounds down). The keys
// it receives, modifiers aside, are logged in the report; "t" toggles an active keyboard grab,
// as a toolkit takes while a text field is edited. Its controller counts the ticks of a timer it starts on the
// host context's IRunLoop when it is initialised, before any editor exists.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace lmtest {

inline constexpr char kGainClassId[] = "4C4D54450000000000000000000000A1";
inline constexpr char kStereoOnlyClassId[] = "4C4D54450000000000000000000000A2";
inline constexpr char kMonoToStereoClassId[] = "4C4D54450000000000000000000000A3";
inline constexpr char kNoControllerClassId[] = "4C4D54450000000000000000000000A4";
inline constexpr char kBrokenInitClassId[] = "4C4D54450000000000000000000000A5";
inline constexpr char kSingleComponentClassId[] = "4C4D54450000000000000000000000A6";
inline constexpr char kEditorClassId[] = "4C4D54450000000000000000000000A7";
inline constexpr char kResizableEditorClassId[] = "4C4D54450000000000000000000000A8";
inline constexpr char kControllerClassId[] = "4C4D54450000000000000000000000C1";
inline constexpr char kEditorControllerClassId[] = "4C4D54450000000000000000000000C2";
inline constexpr char kResizableEditorControllerClassId[] = "4C4D54450000000000000000000000C3";

inline constexpr int kEditorWidth = 300;
inline constexpr int kEditorHeight = 200;
inline constexpr int kAskedWidth = 360;
inline constexpr int kAskedHeight = 240;

// Normalised values. Gain: the factor itself (default 1). Latency: value * kMaxLatency
// samples, the output really delayed by that much. Fail: above 0.5 every process call fails.
enum ParamId : uint32_t { kGainParam = 0, kLatencyParam = 1, kFailParam = 2, kPeakParam = 3 };
inline constexpr int32_t kMaxLatency = 1000;

inline constexpr char kLatencyMessage[] = "LatencyChanged";

// The controller's state: what it has been told, for the tests to read back.
struct ControllerReport {
  double peak = 0;                   // last value of the Peak output parameter
  int32_t latencyMessages = 0;       // kLatencyMessage notifications received
  bool messagesOnInitThread = true;  // all of them arrived on the thread that initialised it
  std::u16string trackName;          // "channel name" of the last channel context
  int64_t trackNameLength = -1;      // "channel name length", -1 when never told
  int32_t hostTimerTicks = 0;        // ticks of the timer on the host context's run loop
  std::string editorKeys;            // keys the editor received, one word each, space-separated

  std::vector<uint8_t> encode() const {
    std::vector<uint8_t> bytes;
    append(bytes, peak);
    append(bytes, latencyMessages);
    append(bytes, uint8_t(messagesOnInitThread));
    append(bytes, trackNameLength);
    append(bytes, uint32_t(trackName.size()));
    for (char16_t unit : trackName) append(bytes, unit);
    append(bytes, hostTimerTicks);
    append(bytes, uint32_t(editorKeys.size()));
    for (char c : editorKeys) append(bytes, c);
    return bytes;
  }

  static bool decode(const uint8_t* data, size_t size, ControllerReport& report) {
    size_t at = 0;
    uint8_t onInitThread = 0;
    uint32_t units = 0;
    if (!take(data, size, at, report.peak) || !take(data, size, at, report.latencyMessages) ||
        !take(data, size, at, onInitThread) || !take(data, size, at, report.trackNameLength) ||
        !take(data, size, at, units))
      return false;
    report.messagesOnInitThread = onInitThread != 0;
    report.trackName.resize(units);
    for (char16_t& unit : report.trackName)
      if (!take(data, size, at, unit)) return false;
    uint32_t keyBytes = 0;
    if (!take(data, size, at, report.hostTimerTicks) || !take(data, size, at, keyBytes)) return false;
    report.editorKeys.resize(keyBytes);
    for (char& c : report.editorKeys)
      if (!take(data, size, at, c)) return false;
    return at == size;
  }

 private:
  template <typename T>
  static void append(std::vector<uint8_t>& bytes, T value) {
    const auto* raw = reinterpret_cast<const uint8_t*>(&value);
    bytes.insert(bytes.end(), raw, raw + sizeof value);
  }
  template <typename T>
  static bool take(const uint8_t* data, size_t size, size_t& at, T& value) {
    if (size - at < sizeof value) return false;
    std::memcpy(&value, data + at, sizeof value);
    at += sizeof value;
    return true;
  }
};

}  // namespace lmtest
