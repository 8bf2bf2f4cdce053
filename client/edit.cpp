/*
 * Sets up the plugin's chains at a fixed 48 kHz stereo and opens the editor of chain 0's first
 * slot. Every event is then forwarded, first those queued during the requests, then frames read
 * straight from the pipe, until one is "editorClosed". After that the settings are fetched with
 * "getState".
 */
#include "client/edit.h"

namespace lm {
namespace {

// setUpChains names the slots by position from 1; the editor shown is chain 0's.
const char kSlot[] = "1";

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

bool editPlugin(HostClient& host, const RenderInsert& insert, const std::function<void(const Json&)>& onEvent,
                std::string& state, std::string& error) {
  uint32_t latency = 0;
  if (!setUpChains(host, ChainFormat{48000, 2, 512, false}, {insert}, latency, error)) return false;
  if (failed(host.request(Json{{"cmd", "openEditor"}, {"channel", 0}, {"slotId", kSlot}}), error)) return false;

  bool closed = false;
  // The || short-circuits, so queued events after the close never reach onEvent, though they are
  // still cleared.
  for (const Json& event : host.events()) closed = closed || closedBy(event, onEvent);
  host.events().clear();
  Frame frame;
  while (!closed) {
    if (!host.readNext(frame)) {
      error = "the host ended";
      return false;
    }
    std::string parseError;
    // Frames of other kinds read here are discarded.
    if (frame.kind == kFrameEvent)
      closed = closedBy(Json::parse(std::string(frame.payload.begin(), frame.payload.end()), parseError), onEvent);
  }
  const Json saved = host.request(Json{{"cmd", "getState"}, {"channel", 0}, {"slotId", kSlot}});
  if (failed(saved, error)) return false;
  state = saved["state"].str();
  return true;
}

}  // namespace lm
