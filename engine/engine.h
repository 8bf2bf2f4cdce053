#pragma once
// The FX engine: ordered chains of plugin inserts, each over a fixed set of channels of the
// interleaved blocks it processes, with latency compensation, mix chains and decoder
// fold-down. The engine has no lock of its own: every call is made with its guard held
// (gEngineMutex in the server). `process` allocates nothing in the steady state.
//
// Thread tags (as in plugins/plugin_instance.h): [control thread] calls create, prepare and
// destroy plugins, which waits for the main thread; [audio thread] calls run blocks; every call
// needs the engine's guard held.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/lane_mix_params.h"
#include "engine/aligned_plane.h"
#include "engine/delay_line.h"
#include "plugins/plugin_format.h"

namespace lm {

// Cap on the channels of a chain, on plugin plane lists, decoder widths and orders.
inline constexpr uint32_t kMaxChainChannels = 32;
// Blocks are processed in sub-blocks of at most this many frames, whatever "prepare" asks for:
// the 96 work planes are allocated at that length, and an absurd request must not take the
// process down.
inline constexpr uint32_t kMaxSubBlockFrames = 65536;

struct InsertSpec {
  std::string slotId;
  std::string pluginId;
  std::string state;  // Base64 settings, empty for none
  bool bypass = false;
  std::string trackName;
};

// Everything a chain is built from, as one "setChain" request carries it. The optional
// settings outlive rebuilding: left unset, they keep what the chain already has.
struct ChainRequest {
  uint32_t key = 0;
  std::vector<uint32_t> channels{};  // empty: the one channel numbered like the key
  std::vector<InsertSpec> inserts{};  // empty: the chain is removed
  uint32_t decoderOut = 0;
  std::vector<uint32_t> outChannels{};
  std::string layout{};
  bool fuma = false;
  std::string outLayout{};
  std::vector<float> foldL{}, foldR{};
  std::optional<bool> bypass{};
  std::optional<std::vector<uint32_t>> inOrder{}, outOrder{};
  std::optional<bool> keepInputs{};
  std::optional<bool> idle{};
  std::optional<std::vector<uint32_t>> mixFrom{};  // applies only to mix-range keys
};

struct InsertResult {
  std::string slotId;
  bool ok = false;  // the insert has a live plugin
  std::string error;
  std::string name;
  std::string vendor;
  bool stereoFallback = false;
  uint32_t latency = 0;
  uint32_t inChannels = 0;
  uint32_t outChannels = 0;
};

struct Insert {
  std::string slotId;
  std::string pluginId;
  std::unique_ptr<PluginInstance> plugin;  // empty when creation or preparation failed
  bool bypass = false;
  MultiDelay bypassDelay;  // the insert's latency, run instead of the plugin while bypassed
  uint32_t latency = 0;    // cached latencySamples(), refreshed by relatch
  uint32_t inChannels = 0;
  uint32_t outChannels = 0;
};

struct Chain {
  std::vector<uint32_t> channels;  // engine channels in plane order
  std::vector<Insert> inserts;
  bool bypass = false;
  MultiDelay bypassDelay;
  // Line i brings output i (the channels, then a decoder's outChannels) to the total latency
  // where the chain is that channel's last stop in the block.
  MultiDelay outputDelay;
  uint32_t decoderWidth = 0;           // non-zero: the first insert changes the width to this
  std::vector<uint32_t> outChannels;   // engine channels receiving a decoder's raw outputs
  std::string outLayout;
  std::vector<float> foldL, foldR;
  bool isGroup = false;
  bool secondStage = false;
  bool idle = false;
  std::string layout;
  bool fumaInput = false;
  MultiDelay sourceDelay;   // line i aligns input i (a channel, or a mix source) to inputLatency
  uint32_t inputLatency = 0;  // the latest of the inputs where the chain reads them
  std::vector<uint32_t> inOrder, outOrder;
  bool keepInputs = false;
  MultiDelay keepDelay;  // aligns a keep-inputs decoder's dry input with its decoded outputs
  bool mixActive = false;
  std::vector<uint32_t> mixFrom;
  std::vector<float> mixGain;
  std::vector<float> mixCoef;  // kLaneMixCoefs per source
  MultiDelay directDelay;  // brings a mix source's own channel to the total latency in place
  std::vector<float> gainTarget;
  std::vector<float> gainCurrent;

  // Own latency: the sum of the inserts' cached latencies, bypassed or not.
  uint32_t latency() const;
  // Output width of the first insert of a decoder chain: its live plugin's, else decoderWidth.
  uint32_t decodedWidth() const;
  // Planes the chain works in: its channels, or for a decoder chain also the decoded width.
  uint32_t planes() const;
  // A decoder chain whose first insert is live and active, in a chain that is not bypassed.
  bool decoderRuns() const;
};

// Widths of the insert at `index` of a chain: a decoder chain's first insert turns the channel
// count into the decoder width, and the inserts after it work at the decoded width.
uint32_t insertInWidth(const Chain& chain, size_t index);
uint32_t insertOutWidth(const Chain& chain, size_t index);

using PluginFactory =
    std::function<std::unique_ptr<PluginInstance>(const std::string& id, std::string& error)>;

// What a block does with a chain: run it over its own channels, run it as a mix bus, or leave
// it out (idle, or channels outside the prepared count).
enum class ChainRun { kSkipped, kOwnChannels, kMixBus };

// Every call is made with the guard held: `process` on the audio thread (the thread that
// delivers blocks), everything else on the control thread that runs the commands; `latency`
// and `takeLatencyChanged` are safe from any thread.
class Engine {
 public:
  // [any thread] Plugins come from `factory`; tests hand in their own.
  explicit Engine(PluginFactory factory = createPlugin);

  // [control thread] Stream format. Re-prepares every live plugin; a plugin that fails loses its instance and
  // `warning` names it. Returns true when nothing failed.
  bool prepare(double sampleRate, uint32_t maxFrames, uint32_t channels, std::string& warning,
               bool offline);
  // [audio thread] Processes `frames` interleaved frames of `channels` channels in place. A negative position
  // continues from the previous block; `mixParams` (one LaneMixParams per channel) may be null.
  void process(float* interleaved, uint32_t channels, uint32_t frames, double position,
               const float* mixParams);
  // [control thread] Clears every plugin's and every delay's audio.
  void reset();

  // [control thread] Creates, rebuilds or (with no inserts) removes a chain with all its settings, and
  // recomputes the latency compensation once; one result per requested insert.
  std::vector<InsertResult> setChain(const ChainRequest& request);
  // [control thread] The operations that take a key return false when there is no chain for
  // it.
  bool clearChain(uint32_t key);
  void clearAll();
  bool setChainBypass(uint32_t key, bool bypass);
  bool setInsertBypass(uint32_t key, const std::string& slotId, bool bypass);
  bool setChainInputGains(uint32_t key, const std::vector<float>& gains);

  // [control thread] Lookups; the pointers stay valid until the next chain change.
  Insert* findInsert(uint32_t key, const std::string& slotId);
  const Chain* findChain(uint32_t key) const;
  // [control thread] Latency at the chain's output: what it receives plus its own; 0 without
  // chain.
  uint32_t channelLatency(uint32_t key) const;
  // [any thread] Total latency: every channel leaves the engine this many samples late.
  uint32_t latency() const { return latency_.load(std::memory_order_relaxed); }
  // [any thread] Whether processing moved the total latency since the last call; clears the
  // flag.
  bool takeLatencyChanged() { return latencyChanged_.exchange(false); }
  // [control or audio thread] The format of the last prepare.
  uint32_t numChannels() const { return numChannels_; }
  double sampleRate() const { return sampleRate_; }
  uint32_t maxFrames() const { return maxFrames_; }
  bool offline() const { return offline_; }

 private:
  using PlaneBank = std::array<AlignedPlane, kMaxChainChannels>;
  using PlanePointers = std::array<float*, kMaxChainChannels>;
  using ChainMap = std::map<uint32_t, Chain>;
  // A live plugin and the latency relatch cached for it.
  struct WatchedPlugin {
    const PluginInstance* plugin;
    uint32_t latency;
  };
  // Where the block walk touches a channel last: the chain writing it as output `index`, or
  // the mix bus reading it as source `index`.
  struct ChannelStop {
    const Chain* chain = nullptr;
    size_t index = 0;
    bool read = false;
    bool operator==(const ChannelStop&) const = default;
  };

  // Chain model
  Chain* chainFor(uint32_t key);
  void removeOverlapping(uint32_t key, const std::vector<uint32_t>& channels);
  ChainMap::iterator removeChain(ChainMap::iterator it);
  void buildInserts(Chain& chain, const std::vector<InsertSpec>& specs,
                    std::vector<InsertResult>& results);
  void applyLayouts(const Chain& chain, size_t index, PluginInstance& plugin) const;

  // Latency compensation
  // After a change of the chains or the format: compensate, then renew every delay line's
  // room for latency rises.
  void relatch();
  // Also inside process: recomputes the latencies and every delay length, allocating only
  // for a line that outgrows its room (kDelayHeadroom), so a latency rise within it costs
  // the audio thread no allocation.
  void compensate();
  void reserveDelayHeadroom();
  bool pollLatencies() const;
  void watchLatency();
  void followChain(Chain& chain);
  void sizeChainDelays(Chain& chain, uint32_t total);

  // Block processing
  ChainRun howChainRuns(const Chain& chain) const;
  void processSubBlock(float* block, uint32_t frames, double position, const float* mixParams,
                       uint32_t offset, uint32_t totalFrames);
  void processChain(Chain& chain, float* block, uint32_t frames, double position);
  void applyInputGains(Chain& chain, uint32_t frames);
  void writeDecoded(const Chain& chain, float* block, uint32_t frames);
  void delayDecoderOutputs(Chain& chain, float* block, uint32_t frames);
  void delayUnclaimed(float* block, uint32_t frames);
  void delayChannel(float* block, uint32_t channel, DelayLine& line, uint32_t frames);
  void runChain(Chain& chain, float* const* planes, uint32_t frames, double position);
  void runInsert(const Chain& chain, size_t index, Insert& insert, float* const* planes,
                 uint32_t frames, double position);
  void runReordered(const Chain& chain, size_t index, PluginInstance& plugin,
                    const std::vector<uint32_t>& inOrder, const std::vector<uint32_t>& outOrder,
                    float* const* planes, uint32_t frames, double position);

  // Mix chains and decoder output
  void runMixBus(Chain& chain, float* const* planes, float* interleaved, uint32_t channels,
                 uint32_t frames, double position, const float* mixParams, uint32_t offset,
                 uint32_t totalFrames);
  void scatterDecoded(const Chain& chain, float* const* planes, float* interleaved,
                      uint32_t channels, uint32_t frames) const;

  PluginFactory factory_;
  double sampleRate_ = 48000;
  bool offline_ = false;
  uint32_t maxFrames_ = 4096;
  uint32_t numChannels_ = 0;
  std::atomic<uint32_t> latency_{0};
  std::atomic<bool> latencyChanged_{false};
  ChainMap chains_;
  std::vector<DelayLine> channelDelays_;  // run on the channels no chain writes
  // The block walk of relatch, per channel: whether a chain writes it, its latency and its
  // last stop so far. Kept, so a relatch inside process allocates nothing for them.
  std::vector<bool> claimed_;
  std::vector<uint32_t> chanLatency_;
  std::vector<ChannelStop> lastStop_;
  // Every live plugin in chain and insert order, rebuilt by relatch, which every call that
  // adds, removes or re-prepares a plugin ends with: the watch at the start of each block
  // walks this flat list rather than the chain map and the inserts.
  std::vector<WatchedPlugin> watched_;
  PlaneBank workPlanes_, reorderPlanes_, dryPlanes_;
  PlanePointers work_{}, reorder_{}, dry_{};
};

}  // namespace lm
