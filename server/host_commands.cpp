// The plugin-host server's own commands: the engine, its plugins and their editors.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "core/json.h"
#include "core/output.h"
#include "core/request_fields.h"
#include "engine/chain_key.h"
#include "plugins/plugin_editor.h"
#include "plugins/plugin_format.h"
#include "server/host_commands.h"
#include "server/server_state.h"

namespace lm {
namespace {

// Reported by hello as the "version" member.
const char* const kVersion = "2";

// Channel chains are keyed by their engine channel below 0x10000, so no channel past this
// count could have a chain of its own; the bound also keeps an absurd request from costing
// the engine's per-channel bookkeeping gigabytes.
constexpr uint32_t kMaxPreparedChannels = kGroupKeys;

const Json kEmptyObject = Json::ObjectType{};

// 0 is the fallback handed to uintField, so a request naming no channel acts on channel 0.
uint32_t channelOf(const Json& request) { return uintField(request["channel"], 0); }

Json latencyReply() { return Json{{"latency", gEngine.latency()}}; }

// Null when the channel has no chain or no such slot. Most callers answer "No such insert", while
// closeEditor succeeds quietly.
PluginInstance* findPlugin(const Json& request) {
  Insert* insert = gEngine.findInsert(channelOf(request), request["slotId"].str());
  return insert ? insert->plugin.get() : nullptr;
}

Reply hello(const Json&) {
  Json formats = Json::makeArray();
  // The list follows the registry, in its order, so it changes only with the formats built in.
  for (const PluginFormat& format : pluginFormats()) formats.push(format.name);
  return Json{{"formats", formats}, {"pid", getpid()}, {"version", kVersion}};
}

Reply prepare(const Json& request) {
  // With the fallback 0, a request that carries no sampleRate fails the range check below.
  const double sampleRate = numberField(request["sampleRate"], 0);
  if (!(sampleRate >= 8000 && sampleRate <= 768000)) return errorReply("Unsupported sample rate");
  const uint32_t channels = uintField(request["channels"], 0);
  // A count equal to kMaxPreparedChannels passes and one more is refused, before the engine is
  // touched.
  if (channels > kMaxPreparedChannels)
    return errorReply("Unsupported channel count: at most " + std::to_string(kMaxPreparedChannels));
  std::string warning;
  // maxFrames falls back to 4096. An engine warning is returned next to the latency.
  gEngine.prepare(sampleRate, uintField(request["maxFrames"], 4096), channels, warning, flagField(request["offline"]));
  Json answer = latencyReply();
  if (!warning.empty()) answer.set("warning", warning);
  return answer;
}

std::vector<InsertSpec> insertSpecs(const Json& inserts) {
  std::vector<InsertSpec> specs;
  for (const Json& item : inserts.array()) {
    // Array members that are not objects are dropped, so five items with one string among them
    // give four specs.
    if (!item.isObject()) continue;
    specs.push_back(InsertSpec{item["slotId"].str(), item["pluginId"].str(), item["state"].str(),
                               flagField(item["bypass"]), item["trackName"].str()});
  }
  return specs;
}

Json insertResultJson(const InsertResult& result) {
  Json item{{"slotId", result.slotId},
            {"ok", result.ok},
            {"name", result.name},
            {"vendor", result.vendor},
            {"stereoFallback", result.stereoFallback},
            {"latency", result.latency},
            {"inChannels", result.inChannels},
            {"outChannels", result.outChannels}};
  if (!result.error.empty()) item.set("error", result.error);
  return item;
}

Reply setChain(const Json& request) {
  ChainRequest chain{.key = channelOf(request),
                     .channels = uintList(request["channels"]),
                     .inserts = insertSpecs(request["inserts"]),
                     .decoderOut = uintField(request["decoderOut"], 0),
                     .outChannels = uintList(request["outChannels"]),
                     .layout = request["layout"].str(),
                     .fuma = flagField(request["fuma"]),
                     .outLayout = request["outLayout"].str(),
                     .foldL = floatList(request["foldL"]),
                     .foldR = floatList(request["foldR"]),
                     // Every "setChain" carries these, so an omitted member resets its property.
                     .inOrder = uintList(request["inOrder"]),
                     .outOrder = uintList(request["outOrder"]),
                     .keepInputs = flagField(request["keepInputs"]),
                     .idle = flagField(request["idle"])};
  // Only a request that names chainBypass sets it; otherwise the ChainRequest field keeps its
  // default.
  if (request.has("chainBypass")) chain.bypass = flagField(request["chainBypass"]);
  // mixFrom is read only for keys that isMixRangeKey accepts; every other chain is sent with an
  // empty list.
  if (isMixRangeKey(chain.key)) chain.mixFrom = uintList(request["mixFrom"]);
  std::vector<InsertResult> results = gEngine.setChain(chain);

  Json inserts = Json::makeArray();
  for (const InsertResult& result : results) inserts.push(insertResultJson(result));
  return Json{{"chainLatency", gEngine.channelLatency(chain.key)},
              {"inserts", inserts},
              {"latency", gEngine.latency()}};
}

Reply clearChain(const Json& request) {
  gEngine.clearChain(channelOf(request));
  return latencyReply();
}

Reply clearAll(const Json&) {
  gEngine.clearAll();
  return latencyReply();
}

Reply setBypass(const Json& request) {
  std::string slotId = request["slotId"].str();
  bool bypass = flagField(request["bypass"]);
  // An empty slotId bypasses the whole chain, a named one a single insert. false means that target
  // was not found.
  bool found = slotId.empty() ? gEngine.setChainBypass(channelOf(request), bypass)
                              : gEngine.setInsertBypass(channelOf(request), slotId, bypass);
  return found ? kEmptyObject : errorReply("No such insert");
}

// A gain beyond the float range (1e39 becomes infinity) or NaN would make every later block
// non-finite, so such a list is refused whole.
Reply setInputGains(const Json& request) {
  const std::vector<float> gains = floatList(request["gains"]);
  // One bad value among good ones refuses the whole list. setChainInputGains is then never called,
  // so the chain's gains stay as they were.
  if (!std::all_of(gains.begin(), gains.end(), [](float gain) { return std::isfinite(gain); }))
    return errorReply("Input gains must be finite 32-bit numbers");
  return gEngine.setChainInputGains(channelOf(request), gains) ? kEmptyObject : errorReply("No such chain");
}

// The editor is asked for only once the reply is out, so its "editorClosed" (sent at once when
// it cannot be shown) never overtakes the reply.
Reply openEditor(const Json& request) {
  PluginInstance* plugin = findPlugin(request);
  if (!plugin) return errorReply("No such insert");
  std::string title = request["title"].str();
  if (title.empty()) title = plugin->name();
  // Captures channel and slotId by value, so the callback holds nothing that refers to request.
  auto closed = [channel = channelOf(request), slotId = request["slotId"].str()] {
    emitEvent(Json{{"event", "editorClosed"}, {"channel", channel}, {"slotId", slotId}});
  };
  PluginEditor* editor = plugin->editor();
  // Without an editor, closed itself goes in the slot that would open the editor, so the client
  // gets "editorClosed" right after the empty reply.
  if (!editor) return Reply(kEmptyObject, closed);
  // editor, title and closed are copied into the lambda, so it can run after this handler has
  // returned.
  return Reply(kEmptyObject, [editor, title, closed] { editor->openEditor(title, closed); });
}

Reply closeEditor(const Json& request) {
  PluginInstance* plugin = findPlugin(request);
  // A missing insert or a plugin without an editor is a silent success.
  if (PluginEditor* editor = plugin ? plugin->editor() : nullptr) editor->closeEditor();
  return kEmptyObject;
}

Reply getState(const Json& request) {
  PluginInstance* plugin = findPlugin(request);
  if (!plugin) return errorReply("No such insert");
  // The state goes out in whatever text form getState produces; setState takes that same string
  // field back.
  return Json{{"state", plugin->getState()}};
}

Reply setState(const Json& request) {
  PluginInstance* plugin = findPlugin(request);
  if (!plugin) return errorReply("No such insert");
  std::string error;
  return plugin->setState(request["state"].str(), error) ? kEmptyObject : errorReply(error);
}

Reply reset(const Json&) {
  gEngine.reset();
  return kEmptyObject;
}

}  // namespace

void registerHostCommands(CommandRegistry& commands) {
  // Commands that change the engine hold its lock until their reply is written.
  std::mutex* const engineLock = &gEngineMutex;
  commands.add("hello", hello);
  commands.add("prepare", prepare, engineLock);
  commands.add("setChain", setChain, engineLock);
  commands.add("clearChain", clearChain, engineLock);
  commands.add("clearAll", clearAll, engineLock);
  commands.add("setBypass", setBypass, engineLock);
  commands.add("setInputGains", setInputGains, engineLock);
  // The editor commands and getState are registered without the engine lock.
  commands.add("openEditor", openEditor);
  commands.add("closeEditor", closeEditor);
  commands.add("getState", getState);
  commands.add("setState", setState, engineLock);
  commands.add("reset", reset, engineLock);
  // The other subsystems' shutdown steps first (they may still use plugins), then the plugins.
  commands.add("shutdown", [&commands](const Json&) {
    commands.runShutdownSteps();
    gEngine.clearAll();
    // _Exit is put after the reply, so the client receives the empty object before the process
    // ends with no static destructors run.
    return Reply(kEmptyObject, [] { _Exit(0); });
  });
}

}  // namespace lm
