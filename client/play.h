#pragma once
// lmctl's audio commands: a file played through the audio output server with sox as its
// decoder, and the list of outputs.

#include <string>
#include <vector>

#include "client/chain_setup.h"
#include "client/host_client.h"

namespace lm {

struct PlayRequest {
  std::string file;
  std::string device;                 // "" for the default output
  std::vector<RenderInsert> inserts;  // --fx: none plays the file as it is
};

// `play FILE [--device NAME] [--fx ID...]`: opens the output (the default when NAME is not one
// of them), plays FILE to its end and shows the position and the output meters as it goes:
// one updating line on a terminal, a plain line a second otherwise. With --fx a plugin-host
// server runs the plugins (one chain, in order; per channel when one cannot take the
// channels linked) on the stream through the link, and the line shows the plugins' latency,
// the xruns and a stall. 0 when the file played to its end; 1 with the reason on standard
// error otherwise. Both servers are ended through their input, so they remove what they made
// in /dev/shm. [main thread]
int runPlay(const HostOptions& host, const PlayRequest& request);

// `devices`: one output a line, the default marked with '*'. [main thread]
int runDevices(const HostOptions& host);

}  // namespace lm
