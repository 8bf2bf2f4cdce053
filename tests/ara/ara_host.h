#pragma once
// An ARA session as the application drives it: a plugin-host server on the null audio backend
// with its standard error in a file, a generated multichannel WAV, and the requests and
// render blocks of the ARA commands.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/protocol.h"
#include "tests/support/eventually.h"
#include "tests/support/host_process.h"
#include "tests/support/test_ara.h"
#include "tests/support/test_effects.h"
#include "tests/support/test_files.h"

namespace lm::test {

constexpr uint32_t kAraRate = 48000;
constexpr uint32_t kAraFileChannels = 3;
constexpr uint32_t kAraFileFrames = 5000;

// Sample n of file channel c: every channel and frame told apart.
inline float araFileSample(uint32_t c, uint32_t n) {
  return float(c + 1) * 0.1f * std::sin(0.01f * float(n) * float(c + 1));
}

// The test's take: kAraFileChannels channels of kAraFileFrames float samples at kAraRate,
// written into the folder; its path.
inline std::string writeAraFile(const TempFolder& folder) {
  std::vector<float> samples;
  for (uint32_t n = 0; n < kAraFileFrames; ++n)
    for (uint32_t c = 0; c < kAraFileChannels; ++c) samples.push_back(araFileSample(c, n));
  const std::string format = formatBody(3, kAraFileChannels, kAraRate, 4 * kAraFileChannels, 32);
  return folder.write("take.wav", riff(chunk("fmt ", format) + chunk("data", floatBytes(samples))));
}

// A rendered block as it came back: its header and samples.
struct RenderedBlock {
  AudioBlockHeader header;
  std::vector<float> samples;
};

class AraHost {
 public:
  explicit AraHost(std::vector<std::string> environment = {}) {
    environment.push_back("LM_AUDIO_NULL=1");
    host_ = startHost({}, environment, folder_.file("stderr.txt"));
    path_ = writeAraFile(folder_);
  }

  ~AraHost() {
    if (!host_) return;
    if (!shutDown_) {
      EXPECT_EQ(host_->request(Json{{"cmd", "araClose"}}).dump(), "{}");
      host_->closeAndWait();
    }
    EXPECT_EQ(readFile(folder_.file("stderr.txt")).find("plugin reports a host error"), std::string::npos)
        << readFile(folder_.file("stderr.txt"));
  }

  // "shutdown", answered before the server ends: its exit status.
  int shutdown() {
    EXPECT_EQ(request(Json{{"cmd", "shutdown"}}).dump(), "{}");
    shutDown_ = true;
    return host_->wait();
  }

  const std::string& path() const { return path_; }
  const TempFolder& folder() const { return folder_; }
  HostClient& client() { return *host_; }
  Json request(const Json& request) { return host_->request(request); }

  // "araOpen" of the test plug-in on the generated file with these file channels.
  Json openRequest(const std::vector<uint32_t>& channels, const std::string& documentName = "",
                   const std::string& archive = "") const {
    Json specs = Json::makeArray();
    for (uint32_t channel : channels) specs.push(Json{{"channel", double(channel)}});
    return Json{{"cmd", "araOpen"},
                {"pluginId", kTestAraId},
                {"path", path_},
                {"documentName", documentName},
                {"channels", specs},
                {"archive", archive}};
  }
  Json open(const std::vector<uint32_t>& channels, const std::string& documentName = "",
            const std::string& archive = "") {
    return request(openRequest(channels, documentName, archive));
  }

  RenderedBlock renderBlock(const Json& frames) {
    Json request{{"cmd", "araRenderBlock"}};
    if (frames.kind != Json::Null) request.set("frames", frames);
    Frame reply;
    RenderedBlock block;
    if (!host_->waitFor(host_->send(request), reply) || reply.kind != kFrameAudio) {
      ADD_FAILURE() << "no render block";
      return block;
    }
    block.header = readAudioBlockHeader(reply.payload.data());
    block.samples.resize((reply.payload.size() - kAudioBlockHeaderSize) / 4);
    // A block of no frames has no samples, and an empty vector's data() may be null.
    if (!block.samples.empty())
      std::memcpy(block.samples.data(), reply.payload.data() + kAudioBlockHeaderSize, block.samples.size() * 4);
    return block;
  }

  // Renders the whole file in blocks of `frames`: the interleaved samples of every source.
  std::vector<float> renderAll(uint32_t frames) {
    EXPECT_FALSE(request(Json{{"cmd", "araRenderBegin"}}).has("error"));
    std::vector<float> all;
    for (uint32_t done = 0; done < kAraFileFrames; done += frames) {
      RenderedBlock block = renderBlock(Json(double(frames)));
      all.insert(all.end(), block.samples.begin(), block.samples.end());
    }
    EXPECT_EQ(request(Json{{"cmd", "araRenderEnd"}}).dump(), "{}");
    return all;
  }

  // Waits until an event satisfying `match` has arrived; the host is kept talking with a
  // harmless request, so events it sends on its own are read.
  bool waitForEvent(const std::function<bool(const Json&)>& match) {
    return eventually([&] {
      request(Json{{"cmd", "araMonitor"}, {"index", -1}});
      for (const Json& event : host_->events())
        if (match(event)) return true;
      return false;
    });
  }

 private:
  TempFolder folder_;
  std::unique_ptr<HostClient> host_;
  std::string path_;
  bool shutDown_ = false;
};

}  // namespace lm::test
