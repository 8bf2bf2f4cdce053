#include "client/edit.h"

namespace lm {
namespace {

const char kSlot[] = "edit";

bool failed(const Json& reply, std::string& error) {
  if (!reply.has("error")) return false;
  error = reply["error"].str();
  return true;
}

// Hands the event on; true when it says the editor closed.
bool closedBy(const Json& event, const std::function<void(const Json&)>& onEvent) {
  onEvent(event);
  return event["event"].str() == "editorClosed";
}

}  // namespace

bool editPlugin(HostClient& host, const std::string& pluginId, const std::function<void(const Json&)>& onEvent,
                std::string& error) {
  Json channels = Json::makeArray(), inserts = Json::makeArray();
  channels.push(0);
  channels.push(1);
  inserts.push(Json{{"slotId", kSlot}, {"pluginId", pluginId}});
  if (failed(host.request(Json{{"cmd", "prepare"}, {"sampleRate", 48000}, {"maxFrames", 512}, {"channels", 2}}), error))
    return false;
  Json chain = host.request(Json{{"cmd", "setChain"}, {"channel", 0}, {"channels", channels}, {"inserts", inserts}});
  if (failed(chain, error)) return false;
  const Json::ArrayType& results = chain["inserts"].array();
  const Json loaded = results.empty() ? Json() : results[0];
  if (!(loaded["ok"].kind == Json::Bool && loaded["ok"].boolVal)) {
    error = loaded["error"].str("the plugin did not load");
    return false;
  }
  if (failed(host.request(Json{{"cmd", "openEditor"}, {"channel", 0}, {"slotId", kSlot}}), error)) return false;

  bool closed = false;
  for (const Json& event : host.events()) closed = closed || closedBy(event, onEvent);
  host.events().clear();
  Frame frame;
  while (!closed) {
    if (!host.readNext(frame)) {
      error = "the host ended";
      return false;
    }
    std::string parseError;
    if (frame.kind == kFrameEvent)
      closed = closedBy(Json::parse(std::string(frame.payload.begin(), frame.payload.end()), parseError), onEvent);
  }
  return true;
}

}  // namespace lm
