#pragma once
// Offline rendering of a whole file through an ARA plugin in a plugin-host server: one ARA
// session with every channel of the file as a source, rendered block by block, and its archive
// stored or restored.

#include <functional>
#include <string>

#include "client/host_client.h"
#include "client/wav_file.h"

namespace lm {

struct AraRenderRequest {
  std::string pluginId;
  std::string path;                 // the WAV file the plugin works on
  std::string archive;              // Base64 archive to restore; "" for none
  uint32_t blockFrames = 8192;      // frames per block
  // Blocks come back through a render region (client/render_region.h) unless this forces the
  // pipe ("araRenderBlock"); where no region can be set up, through the pipe all the same.
  bool pipe = false;
  std::function<void(const std::string& reason)> fellBack{};  // why the pipe was used instead
  std::function<void(double fraction)> progress{};
};

// Opens the session, renders every channel of the file and fetches the archive of the edits.
// False with error set when the session cannot be opened or rendered; a restore failure is
// reported in restoreError and the render goes on.
bool renderAra(HostClient& host, const AraRenderRequest& request, WavData& output, std::string& archive,
               std::string& restoreError, std::string& error);

}  // namespace lm
