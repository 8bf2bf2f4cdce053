// lmctl: talks to lm-plugin-host over its frame protocol from the command line.
//
//   lmctl [--host PATH] send JSON...   send each request, print its reply and any events
//   lmctl [--host PATH] demo           a live exchange: hello and an audio block round trip

#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "client/host_client.h"

namespace {

using lm::HostClient;
using lm::Json;

std::string defaultHostBinary() {
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "lm-plugin-host";
  std::string path(self, size_t(n));
  return path.substr(0, path.rfind('/') + 1) + "lm-plugin-host";
}

void printEvents(HostClient& host) {
  for (const Json& event : host.events()) std::printf("event: %s\n", event.dump().c_str());
  host.events().clear();
}

int send(HostClient& host, const std::vector<std::string>& requests) {
  int status = 0;
  for (const std::string& text : requests) {
    std::string err;
    Json request = Json::parse(text, err);
    if (!err.empty()) {
      std::fprintf(stderr, "lmctl: not JSON (%s): %s\n", err.c_str(), text.c_str());
      return 1;
    }
    Json answer = host.request(request);
    std::printf("%s\n", answer.dump().c_str());
    printEvents(host);
    if (answer.has("error")) status = 1;
  }
  return status;
}

int demo(HostClient& host) {
  Json hello = host.request(Json{{"cmd", "hello"}});
  std::printf("hello -> %s\n", hello.dump().c_str());
  if (hello.has("error")) return 1;

  // Nothing is prepared yet, so the server takes 0-channel blocks and hands them back as they came.
  const uint32_t frames = 256;
  lm::Frame reply;
  if (!host.waitFor(host.sendAudio(0, frames, 0.0, nullptr), reply) || reply.kind != lm::kFrameAudio) {
    std::fprintf(stderr, "lmctl: the audio block was not returned\n");
    return 1;
  }
  lm::AudioBlockHeader header = lm::readAudioBlockHeader(reply.payload.data());
  std::printf("audio block -> %u channels, %u frames at %.0f, %zu bytes\n", header.channels, header.frames,
              header.position, reply.payload.size());
  printEvents(host);
  return 0;
}

int usage() {
  std::fprintf(stderr, "usage: lmctl [--host PATH] send JSON... | demo\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  lm::HostOptions options;
  options.binary = defaultHostBinary();
  if (args.size() >= 2 && args[0] == "--host") {
    options.binary = args[1];
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.empty()) return usage();

  std::string error;
  auto host = HostClient::start(options, error);
  if (!host) {
    std::fprintf(stderr, "lmctl: %s\n", error.c_str());
    return 1;
  }
  const std::string command = args[0];
  if (command == "send") return send(*host, {args.begin() + 1, args.end()});
  if (command == "demo") return demo(*host);
  return usage();
}
