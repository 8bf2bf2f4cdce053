#pragma once
// One ARA session: an ARA-capable plugin bound to one audio file. The session builds an ARA
// document with one audio source per picked channel, binds one plugin instance to each source
// (playback renderer, editor renderer and editor view), restores earlier edits from an archive,
// and offers audition, offline rendering and a fresh archive. Everything it reports reaches the
// application through the event sink given to open, from whichever thread reports it.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/json.h"

namespace lm {

struct AraChannelSpec {
  uint32_t channel = 0;       // file channel, 0-based
  std::string name;           // "" = "Ch " + (channel + 1)
  std::string persistentId;   // "" = path + ":" + channel
};

struct AraOpenRequest {
  std::string pluginId;
  std::string path;
  std::string documentName;
  std::string deviceName;  // audition output; "" or no match = the default
  std::vector<AraChannelSpec> channels;
  std::string archive;  // Base64 archive of earlier edits, "" for none
  bool hasEditorPos = false;
  int editorX = 0;
  int editorY = 0;
};

using AraEventSink = std::function<void(const Json&)>;

class PluginInstance;  // plugins/plugin_instance.h

// [server thread] Makes the session's plugin instances from the request's plugin id; null with
// error. The session reaches them only through PluginInstance and its ARA extension.
using AraPluginMaker = std::function<std::unique_ptr<PluginInstance>(const std::string& id, std::string& error)>;

// The most channels one session takes: each is an audio source with a plugin instance of its
// own, and a render block carries a sample of each per frame.
inline constexpr size_t kAraMaxSources = 256;
// The longest block renderBlock is asked for: each source's samples of a block are gathered
// whole first.
inline constexpr uint32_t kAraMaxRenderFrames = 65536;

// Every call is made on the server thread.
class AraSession {
 public:
  // Null with err set when the session cannot be opened (more than kAraMaxSources channels
  // picked among them). Without makePlugin the instances come from createAraPlugin.
  static std::unique_ptr<AraSession> open(const AraOpenRequest& request, AraEventSink sink, std::string& err,
                                          AraPluginMaker makePlugin = {});
  virtual ~AraSession() = default;

  // {"sampleRate", "frames", "channels", "plugin", "vendor"[, "auditionError"][, "restoreError"]}.
  virtual Json info() const = 0;
  // The number of audio sources, one per picked channel.
  virtual size_t sourceCount() const = 0;
  virtual void openEditor(const std::string& title, int index) = 0;
  virtual void closeEditor() = 0;
  virtual void play() = 0;
  virtual void stop() = 0;
  virtual void locate(int64_t frame) = 0;
  virtual void setMonitor(int index) = 0;
  // The Base64 archive of the plugin's edits; "" with err set on failure.
  virtual std::string getArchive(std::string& err) = 0;
  // Prepares every instance for offline rendering; info = {"frames", "latency"}.
  virtual bool renderBegin(Json& info, std::string& err) = 0;
  // out = frames x sources samples, interleaved by source, latency dropped.
  void renderBlock(uint32_t frames, std::vector<float>& out) {
    out.assign(sourceCount() * frames, 0.0f);
    renderBlock(frames, out.data());
  }
  // The same into `out`, which holds frames x sources samples (a render region's slot).
  virtual void renderBlock(uint32_t frames, float* out) = 0;
  virtual void renderEnd() = 0;
  // Takes the file's samples away from the plugin, and gives them back (path "" = the same).
  virtual void suspend() = 0;
  virtual bool resume(const std::string& path, std::string& err) = 0;
};

}  // namespace lm
