// The server's ARA commands: the request fields, the one session, its replies and render
// blocks. All run on the server thread, without the engine's lock.
#include "ara/ara_commands.h"

#include <algorithm>
#include <cstdint>

#include "ara/ara_render_region.h"
#include "ara/ara_session.h"
#include "core/output.h"
#include "core/protocol.h"
#include "core/request_fields.h"

namespace lm {

namespace {

constexpr uint32_t kDefaultRenderFrames = 8192;

std::unique_ptr<AraSession> gAra;  // server thread only
int64_t gAraRenderPos = 0;         // frames delivered since the last "araRenderBegin"
// The render region of the offline render under way, when "araRenderBegin" named one, and kept
// between renders; let go with the session. Server thread only.
AraRenderRegion gAraRegion;

AraOpenRequest openRequest(const Json& request) {
  AraOpenRequest open;
  open.pluginId = request["pluginId"].str();
  open.path = request["path"].str();
  open.documentName = request["documentName"].str();
  open.deviceName = request["deviceName"].str();
  open.archive = request["archive"].str();
  for (const Json& spec : request["channels"].array()) {
    if (!spec.isObject()) continue;
    open.channels.push_back(
        {uintField(spec["channel"], 0), spec["name"].str(), spec["persistentId"].str()});
  }
  open.hasEditorPos = isFiniteNumber(request["editorX"]) && isFiniteNumber(request["editorY"]);
  if (open.hasEditorPos) {
    open.editorX = intField(request["editorX"], 0);
    open.editorY = intField(request["editorY"], 0);
  }
  return open;
}

void closeSession() {
  gAraRegion.release();
  std::unique_ptr<AraSession> old = std::move(gAra);  // gAra is empty before the old one goes
  old.reset();
}

Reply openSession(const Json& request) {
  closeSession();
  std::string error;
  gAra = AraSession::open(openRequest(request), [](const Json& event) { emitEvent(event); }, error);
  if (!gAra) return errorReply(error.empty() ? "The ARA plugin could not be opened" : error);
  return gAra->info();
}

// The frames "araRenderBlock" asks for: the default when absent or negative, capped, and no
// more than one frame of the protocol carries for this many sources.
uint32_t renderFrames(const Json& value, size_t sources) {
  const uint32_t perSource = kMaxAudioBlockFrames / uint32_t(std::max<size_t>(sources, 1));
  const uint32_t fitting = std::min(kAraMaxRenderFrames, perSource);
  if (!isFiniteNumber(value) || value.numVal < 0) return std::min(kDefaultRenderFrames, fitting);
  return value.numVal >= fitting ? fitting : uint32_t(value.numVal);
}

// "araRenderBegin": with "region" (a name), the render's blocks go into that render region as
// its client submits them, each rendered on the region's thread; without, "araRenderBlock"
// asks for each one.
Reply renderBegin(AraSession& session, const Json& request) {
  gAraRegion.stop();
  gAraRenderPos = 0;
  std::string error;
  const std::string regionName = request["region"].str();
  if (!regionName.empty() && !gAraRegion.attach(session, regionName, error)) return errorReply(error);
  Json info;
  if (!session.renderBegin(info, error)) {
    session.renderEnd();
    return errorReply(error);
  }
  if (!regionName.empty()) gAraRegion.start(session);
  return info;
}

Reply renderBlock(AraSession& session, const Json& request) {
  const uint32_t frames = renderFrames(request["frames"], session.sourceCount());
  std::vector<float> samples;
  session.renderBlock(frames, samples);
  AudioBlockHeader header;
  header.channels = frames == 0 ? 0 : uint32_t(samples.size() / frames);
  header.frames = frames;
  header.position = double(gAraRenderPos);
  gAraRenderPos += frames;
  return Reply::written([header, samples = std::move(samples)](uint32_t id) {
    uint8_t head[kAudioBlockHeaderSize];
    writeAudioBlockHeader(head, header);
    writeFrame(gOut, kFrameAudio, id, head, sizeof head, samples.data(), samples.size() * sizeof(float));
  });
}

const Json kEmpty = Json(Json::ObjectType{});

// The commands that need an open session, by name.
Reply sessionCommand(AraSession& session, const std::string& name, const Json& request) {
  if (name == "araOpenEditor") {
    const std::string title = request["title"].kind == Json::String ? request["title"].str() : "ARA";
    // Asked for once the reply is out, so an "editorClosed" sent at once (no display) never
    // overtakes it.
    const int index = intField(request["index"], -1);
    return Reply(kEmpty, [&session, title, index] { session.openEditor(title, index); });
  } else if (name == "araCloseEditor") {
    session.closeEditor();
  } else if (name == "araPlay") {
    session.play();
  } else if (name == "araStop") {
    session.stop();
  } else if (name == "araLocate") {
    const Json& frame = request["frame"];
    session.locate(isFiniteNumber(frame) ? int64_t(std::clamp(frame.numVal, -9.2e18, 9.2e18)) : 0);
  } else if (name == "araMonitor") {
    session.setMonitor(intField(request["index"], -1));
  } else if (name == "araGetArchive") {
    std::string error;
    const std::string archive = session.getArchive(error);
    if (!error.empty()) return errorReply(error);
    return Json{{"archive", archive}};
  } else if (name == "araRenderBegin") {
    return renderBegin(session, request);
  } else if (name == "araRenderBlock") {
    return renderBlock(session, request);
  } else if (name == "araRenderEnd") {
    gAraRegion.stop();
    session.renderEnd();
  } else if (name == "araSuspend") {
    session.suspend();
  } else if (name == "araResume") {
    std::string error;
    if (!session.resume(request["path"].str(), error)) return errorReply(error);
  } else {
    return errorReply("Unknown command: " + name);
  }
  return kEmpty;
}

}  // namespace

void registerAraCommands(CommandRegistry& commands) {
  commands.add("araOpen", openSession);
  commands.add("araClose", [](const Json&) {
    closeSession();
    return Reply(kEmpty);
  });
  commands.addFamily("ara", [](const Json& request) {
    if (!gAra) return Reply(errorReply("No ARA session is open"));
    return sessionCommand(*gAra, request["cmd"].str(), request);
  });
  commands.addShutdownStep(closeSession);
}

}  // namespace lm
