/*
 * Decodes each JSON request frame, picks its handler by the "cmd" member, and lets the handler
 * write its own reply through reply or replyError. Every handler works on the shared gEngine. For
 * the commands named in kLocked, handleJson takes gEngineMutex before the call and holds it until
 * the handler returns, so their replies are written under the lock; the others run without it.
 * Commands starting with "ara" go to the ARA handler before the table is consulted, and shutdown
 * ends the process after its reply.
 */
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "ara/ara_commands.h"
#include "core/json.h"
#include "engine/chain_key.h"
#include "server/output.h"
#include "server/request_fields.h"
#include "server/scan.h"
#include "server/server.h"
#include "server/server_state.h"

namespace lm {
namespace {

const char* const kVersion = "2";

// The commands that change the engine: they hold gEngineMutex until their reply is written.
constexpr std::array<std::string_view, 8> kLocked = {"prepare",       "setChain", "clearChain", "clearAll",
                                                     "setBypass",     "setInputGains", "setState", "reset"};

// One shared empty object serves as the reply of commands with nothing to report.
const Json kEmptyObject = Json::ObjectType{};

// 0 is the fallback handed to uintField, so a request naming no channel acts on channel 0.
uint32_t channelOf(const Json& request) { return uintField(request["channel"], 0); }

Json latencyReply() { return Json{{"latency", gEngine.latency()}}; }

// Null when the channel has no chain or no insert with this slotId. Most callers turn that into
// "No such insert"; closeEditor still succeeds.
PluginInstance* findPlugin(const Json& request) {
  Insert* insert = gEngine.findInsert(channelOf(request), request["slotId"].str());
  return insert ? insert->plugin.get() : nullptr;
}

// The formats are a fixed list. hello is not in kLocked and never touches the engine.
void hello(uint32_t id, const Json&) {
  Json formats = Json::makeArray();
  formats.push("AU").push("VST3");
  reply(id, Json{{"formats", formats}, {"pid", getpid()}, {"version", kVersion}});
}

void prepare(uint32_t id, const Json& request) {
  const Json& rate = request["sampleRate"];
  // A non-number sampleRate becomes 0 and fails the range check; the negated comparison also
  // refuses NaN.
  double sampleRate = rate.kind == Json::Number ? rate.numVal : 0;
  if (!(sampleRate >= 8000 && sampleRate <= 768000)) return replyError(id, "Unsupported sample rate");
  std::string warning;
  // maxFrames falls back to 4096 and channels to 0. Any warning the engine fills in is returned
  // alongside the latency.
  gEngine.prepare(sampleRate, uintField(request["maxFrames"], 4096), uintField(request["channels"], 0), warning,
                  flagField(request["offline"]));
  Json answer = latencyReply();
  if (!warning.empty()) answer.set("warning", warning);
  reply(id, answer);
}

std::vector<InsertSpec> insertSpecs(const Json& inserts) {
  std::vector<InsertSpec> specs;
  // Array members that are not objects are dropped, so five items with one string among them give
  // four specs.
  for (const Json& item : inserts.array()) {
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
  // "error" is present only when the result carries one; a successful insert has no such member.
  if (!result.error.empty()) item.set("error", result.error);
  return item;
}

void setChain(uint32_t id, const Json& request) {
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
  reply(id, Json{{"chainLatency", gEngine.channelLatency(chain.key)}, {"inserts", inserts}, {"latency", gEngine.latency()}});
}

void clearChain(uint32_t id, const Json& request) {
  gEngine.clearChain(channelOf(request));
  reply(id, latencyReply());
}

void clearAll(uint32_t id, const Json&) {
  gEngine.clearAll();
  reply(id, latencyReply());
}

void setBypass(uint32_t id, const Json& request) {
  std::string slotId = request["slotId"].str();
  bool bypass = flagField(request["bypass"]);
  // An empty slotId bypasses the whole chain, a named one a single insert. Either way, false means
  // the target was not found.
  bool found = slotId.empty() ? gEngine.setChainBypass(channelOf(request), bypass)
                              : gEngine.setInsertBypass(channelOf(request), slotId, bypass);
  found ? reply(id, kEmptyObject) : replyError(id, "No such insert");
}

void setInputGains(uint32_t id, const Json& request) {
  gEngine.setChainInputGains(channelOf(request), floatList(request["gains"])) ? reply(id, kEmptyObject)
                                                                               : replyError(id, "No such chain");
}

void openEditor(uint32_t id, const Json& request) {
  PluginInstance* plugin = findPlugin(request);
  if (!plugin) return replyError(id, "No such insert");
  std::string title = request["title"].str();
  if (title.empty()) title = plugin->name();
  // channel and slotId are captured by value, so the callback does not depend on request after
  // this handler returns.
  plugin->openEditor(title, [channel = channelOf(request), slotId = request["slotId"].str()] {
    emitEvent(Json{{"event", "editorClosed"}, {"channel", channel}, {"slotId", slotId}});
  });
  reply(id, kEmptyObject);
}

void closeEditor(uint32_t id, const Json& request) {
  // Closing the editor of an insert that does not exist still replies with success.
  if (PluginInstance* plugin = findPlugin(request)) plugin->closeEditor();
  reply(id, kEmptyObject);
}

void getState(uint32_t id, const Json& request) {
  PluginInstance* plugin = findPlugin(request);
  if (!plugin) return replyError(id, "No such insert");
  reply(id, Json{{"state", plugin->getState()}});
}

void setState(uint32_t id, const Json& request) {
  PluginInstance* plugin = findPlugin(request);
  if (!plugin) return replyError(id, "No such insert");
  std::string error;
  // The error text given in the reply is the one the plugin filled in.
  plugin->setState(request["state"].str(), error) ? reply(id, kEmptyObject) : replyError(id, error);
}

void reset(uint32_t id, const Json&) {
  gEngine.reset();
  reply(id, kEmptyObject);
}

// handleScanCommand writes the reply itself. scan is not in kLocked, so it runs without the engine
// lock.
void scan(uint32_t id, const Json&) { handleScanCommand(id); }

[[noreturn]] void shutdown(uint32_t id, const Json&) {
  // The ARA session is closed and every chain cleared before the reply. _Exit then ends the
  // process at once, running no static destructors.
  closeAraSession();
  gEngine.clearAll();
  reply(id, kEmptyObject);
  _Exit(0);
}

using Handler = void (*)(uint32_t id, const Json& request);

// The transparent std::less<> lets find take any string-like key without building a std::string.
const std::map<std::string, Handler, std::less<>> kHandlers = {
    {"hello", hello},         {"prepare", prepare},       {"setChain", setChain},
    {"clearChain", clearChain}, {"clearAll", clearAll},   {"setBypass", setBypass},
    {"setInputGains", setInputGains}, {"openEditor", openEditor}, {"closeEditor", closeEditor},
    {"getState", getState},   {"setState", setState},     {"reset", reset},
    {"scan", scan},           {"shutdown", shutdown},
};

}  // namespace

void handleJson(uint32_t id, const std::vector<uint8_t>& payload) {
  std::string err;
  Json request = Json::parse(std::string(payload.begin(), payload.end()), err);
  // Text that does not parse and JSON that is not an object get the same error, and the parse
  // message is dropped.
  if (!request.isObject()) return replyError(id, "Request is not a JSON object");
  std::string cmd = request["cmd"].str();
  // Every cmd starting with "ara", known or not, leaves here, before the handler table and without
  // the engine lock.
  if (cmd.starts_with("ara")) return handleAraCommand(id, cmd, request);

  auto handler = kHandlers.find(cmd);
  if (handler == kHandlers.end()) return replyError(id, "Unknown command: " + cmd);
  // The lock is deferred and taken only for kLocked commands. It is released when handleJson
  // returns, after the handler has replied.
  std::unique_lock lock(gEngineMutex, std::defer_lock);
  if (std::find(kLocked.begin(), kLocked.end(), cmd) != kLocked.end()) lock.lock();
  handler->second(id, request);
}

}  // namespace lm
