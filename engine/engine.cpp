/*
 * Keeps the engine's chains in a map by chain key and rebuilds a chain whenever a request for its
 * key arrives. setChain normalises the request (channel list, decoder width, stored layouts),
 * removes chains of the same class that share a channel, drops the old inserts when the chain's
 * shape changed, and lets buildInserts reuse or create plugins prepared with widths from
 * insertInWidth and insertOutWidth. setChain, clearChain and clearAll end with relatch(). Dropped
 * plugins have their editors closed first.
 */
#include "engine/engine.h"

#include <algorithm>
#include <numeric>

#include "engine/chain_key.h"
#include "plugins/plugin_editor.h"
#include "plugins/layouts.h"

namespace lm {
namespace {

// An insert whose plugin failed to load has no plugin, so nothing is closed for it.
void closeEditors(const std::vector<Insert>& inserts) {
  for (const Insert& insert : inserts) {
    if (PluginEditor* editor = insert.plugin ? insert.plugin->editor() : nullptr) editor->closeEditor();
  }
}

bool sharesChannel(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  return std::any_of(a.begin(), a.end(),
                     [&](uint32_t ch) { return std::find(b.begin(), b.end(), ch) != b.end(); });
}

// Orders are stored only as permutations of 0..n-1 (n at most kMaxChainChannels).
bool isPermutation(const std::vector<uint32_t>& order, size_t n) {
  if (order.size() != n) return false;
  // Each index sets its bit in seen: {2,0,1} with n 3 passes, {0,0,1} fails at the second 0,
  // {0,3,1} at the 3.
  uint64_t seen = 0;
  for (uint32_t index : order) {
    if (index >= n || (seen & (uint64_t{1} << index)) != 0) return false;
    seen |= uint64_t{1} << index;
  }
  return true;
}

void setBypass(Chain& chain, bool bypass) {
  if (chain.bypass == bypass) return;
  chain.bypass = bypass;
  // Clearing on each switch makes the bypass delay start from zeros instead of holding samples
  // from before the switch.
  chain.bypassDelay.clear();
}

void setOrders(Chain& chain, const std::vector<uint32_t>& inOrder,
               const std::vector<uint32_t>& outOrder) {
  // An order that no longer matches the channel count is stored as empty, so a stored order
  // checked again after a reshape cannot index past the chain.
  chain.inOrder = isPermutation(inOrder, chain.channels.size()) ? inOrder : std::vector<uint32_t>{};
  const GroupLayout* out = findGroupLayout(chain.outLayout);
  const bool outFits = out && out->channelCount() <= kMaxChainChannels &&
                       isPermutation(outOrder, out->channelCount());
  chain.outOrder = outFits ? outOrder : std::vector<uint32_t>{};
}

void setMixSources(Chain& chain, uint32_t key, const std::vector<uint32_t>& mixFrom) {
  const size_t count = chain.channels.size();
  // Sources are kept only for mix-range keys of 1 to 8 channels; otherwise the list is cleared and
  // the mix is inactive.
  const bool active = !mixFrom.empty() && isMixRangeKey(key) && count >= 1 && count <= 8;
  const std::vector<uint32_t> sources = active ? mixFrom : std::vector<uint32_t>{};
  // A newly configured bus fades its sources in; the same sources sent again (the chain's
  // plugins changed, say) keep their committed sends, so the bus does not dip to silence.
  if (sources != chain.mixFrom || active != chain.mixActive) {
    // One gain and kLaneMixCoefs coefficients per source, all zero.
    chain.mixGain.assign(sources.size(), 0.0f);
    chain.mixCoef.assign(sources.size() * kLaneMixCoefs, 0.0f);
  }
  chain.mixActive = active;
  chain.mixFrom = sources;
}

// The settings a request leaves unset keep their stored values, which are checked again
// against the chain's new shape.
void applySettings(Chain& chain, const ChainRequest& request) {
  if (request.bypass) setBypass(chain, *request.bypass);
  setOrders(chain, request.inOrder.value_or(chain.inOrder), request.outOrder.value_or(chain.outOrder));
  chain.keepInputs = request.keepInputs.value_or(chain.keepInputs);
  chain.idle = request.idle.value_or(chain.idle);
  setMixSources(chain, request.key, request.mixFrom.value_or(chain.mixFrom));
}

}  // namespace

// Sums the stored latency of every insert, bypassed ones included.
uint32_t Chain::latency() const {
  return std::accumulate(inserts.begin(), inserts.end(), uint32_t{0},
                         [](uint32_t sum, const Insert& insert) { return sum + insert.latency; });
}

// The first plugin's real output count, capped, once it exists; the requested decoder width before
// that.
uint32_t Chain::decodedWidth() const {
  if (!inserts.empty() && inserts.front().plugin) {
    return std::min(inserts.front().plugin->outChannels(), kMaxChainChannels);
  }
  return decoderWidth;
}

uint32_t Chain::planes() const {
  auto count = static_cast<uint32_t>(channels.size());
  // A decoder chain needs planes for the wider of its inputs and decoded outputs: 2 inputs decoded
  // to 6 give 6 planes.
  return decoderWidth != 0 ? std::max(count, decodedWidth()) : count;
}

bool Chain::decoderRuns() const {
  return decoderWidth != 0 && !bypass && !inserts.empty() && inserts.front().plugin &&
         !inserts.front().bypass;
}

// Insert 0 of a decoder chain maps the channel count to decoderWidth and later inserts run at
// decodedWidth; without a decoder every insert runs at the channel count.
uint32_t insertInWidth(const Chain& chain, size_t index) {
  if (chain.decoderWidth != 0 && index > 0) return chain.decodedWidth();
  return static_cast<uint32_t>(chain.channels.size());
}

uint32_t insertOutWidth(const Chain& chain, size_t index) {
  if (chain.decoderWidth == 0) return static_cast<uint32_t>(chain.channels.size());
  return index == 0 ? chain.decoderWidth : chain.decodedWidth();
}

Engine::Engine(PluginFactory factory) : factory_(std::move(factory)) {}

std::vector<InsertResult> Engine::setChain(const ChainRequest& request) {
  const uint32_t key = request.key;
  const ChainKey chainKey = classifyChainKey(key);
  const GroupLayout* out = findGroupLayout(request.outLayout);
  // A requested decoder output of 0 means the out layout's channel count; with no known out layout
  // it stays 0.
  const uint32_t decoderOut = out && request.decoderOut == 0 ? out->channelCount() : request.decoderOut;

  // No channels listed makes the key itself the only channel; more than kMaxChainChannels are cut
  // off.
  std::vector<uint32_t> chainChannels = request.channels.empty() ? std::vector<uint32_t>{key} : request.channels;
  if (chainChannels.size() > kMaxChainChannels) chainChannels.resize(kMaxChainChannels);

  uint32_t decoderWidth = 0;
  // A decoder needs two or more inputs and either a known out layout or a key outside the lower
  // group sub-range.
  if ((out || !chainKey.requestedLayoutKept) && decoderOut != 0 && chainChannels.size() >= 2) {
    decoderWidth = std::min(decoderOut, kMaxChainChannels);
  }
  std::string storedLayout = request.layout;
  // Fixed-layout keys drop the requested layout: "stereo" with a known out layout, empty
  // otherwise.
  if (chainKey.layoutFixed()) storedLayout = out ? "stereo" : "";
  std::string storedOutLayout = out ? out->name : "";

  // Second-stage chains compete with nobody, so only first-stage keys evict others.
  if (!chainKey.secondStage) removeOverlapping(key, chainChannels);

  // A new key gets an empty chain here, which the empty-channels test below lets through without
  // closing anything.
  Chain& chain = chains_[key];
  const bool shapeChanged = chain.channels.size() != chainChannels.size() ||
                            chain.decoderWidth != decoderWidth || chain.layout != storedLayout ||
                            chain.outLayout != storedOutLayout;
  // A reshaped chain loses all its plugins, so buildInserts finds none to reuse and creates each
  // anew.
  if (!chain.channels.empty() && shapeChanged) {
    closeEditors(chain.inserts);
    chain.inserts.clear();
  }

  chain.channels = std::move(chainChannels);
  chain.decoderWidth = decoderWidth;
  chain.isGroup = chainKey.isGroup;
  chain.secondStage = chainKey.secondStage;
  chain.layout = std::move(storedLayout);
  // Taken only when the stored layout is "foa" and the key is in the lower group sub-range.
  chain.fumaInput = request.fuma && chainKey.requestedLayoutKept && chain.layout == "foa";
  chain.outLayout = std::move(storedOutLayout);
  // Fold weights are kept only when both lists have one entry per out-layout channel.
  const bool foldFits = out && request.foldL.size() == out->channelCount() &&
                        request.foldR.size() == out->channelCount();
  chain.foldL = foldFits ? request.foldL : std::vector<float>{};
  chain.foldR = foldFits ? request.foldR : std::vector<float>{};
  chain.outChannels = decoderWidth != 0 ? request.outChannels : std::vector<uint32_t>{};

  std::vector<InsertResult> results;
  buildInserts(chain, request.inserts, results);
  // Failed inserts still count, so only a request listing no inserts erases the chain.
  if (chain.inserts.empty()) {
    chains_.erase(key);
  } else {
    applySettings(chain, request);
  }
  relatch();
  return results;
}

void Engine::removeOverlapping(uint32_t key, const std::vector<uint32_t>& channels) {
  const KeyClass keyClass = classifyChainKey(key).keyClass;
  for (auto it = chains_.begin(); it != chains_.end();) {
    // Only chains of the same class compete: a group chain may share channels with a channel
    // chain.
    const bool overlaps = it->first != key && classifyChainKey(it->first).keyClass == keyClass &&
                          sharesChannel(it->second.channels, channels);
    // removeChain returns the following iterator, so the walk continues after an erase.
    it = overlaps ? removeChain(it) : std::next(it);
  }
}

Engine::ChainMap::iterator Engine::removeChain(ChainMap::iterator it) {
  closeEditors(it->second.inserts);
  return chains_.erase(it);
}

// Moves every live plugin whose slot and plugin id are requested again into the new list,
// re-preparing it only when its widths change; everything else is created anew.
void Engine::buildInserts(Chain& chain, const std::vector<InsertSpec>& specs,
                          std::vector<InsertResult>& results) {
  // The old list is moved out so that plugins can be taken from it while chain.inserts grows with
  // the new list.
  std::vector<Insert> previous = std::move(chain.inserts);
  chain.inserts.clear();
  chain.inserts.reserve(specs.size());
  results.reserve(specs.size());

  for (const InsertSpec& spec : specs) {
    const size_t index = chain.inserts.size();
    // The first entry of the new list already sits in the chain, so the widths see it.
    const uint32_t inWidth = insertInWidth(chain, index);
    const uint32_t outWidth = insertOutWidth(chain, index);
    InsertResult result;
    result.slotId = spec.slotId;
    Insert insert;
    insert.slotId = spec.slotId;
    insert.pluginId = spec.pluginId;
    insert.bypass = spec.bypass;

    std::string error;
    bool needsPrepare = false;
    auto reusable = std::find_if(previous.begin(), previous.end(), [&](const Insert& old) {
      return old.plugin && old.slotId == spec.slotId && old.pluginId == spec.pluginId;
    });
    if (reusable != previous.end()) {
      // In a decoder chain a plugin moving into or out of first place changes role and is prepared
      // again even when its widths match.
      const bool samePlace = chain.decoderWidth == 0 || (reusable == previous.begin()) == (index == 0);
      needsPrepare = reusable->inChannels != inWidth || reusable->outChannels != outWidth || !samePlace;
      // Moving leaves a null plugin behind, so a second spec with the same slot and plugin id
      // cannot take it again.
      insert.plugin = std::move(reusable->plugin);
    } else {
      insert.plugin = factory_(spec.pluginId, error);
      if (insert.plugin) insert.plugin->setOffline(offline_);
      needsPrepare = true;
    }
    if (insert.plugin && needsPrepare) {
      applyLayouts(chain, index, *insert.plugin);
      // A plugin that fails to prepare is dropped; the error text prepare gave goes to the result.
      if (!insert.plugin->prepare(sampleRate_, maxFrames_, inWidth, outWidth, error)) {
        insert.plugin.reset();
      }
    }

    if (!insert.plugin) {
      result.error = error.empty() ? "Plugin could not be loaded" : error;
    } else {
      PluginInstance& plugin = *insert.plugin;
      if (!spec.trackName.empty()) plugin.setTrackName(spec.trackName);
      insert.inChannels = inWidth;
      // The output count comes from the plugin, not from outWidth.
      insert.outChannels = plugin.outChannels();
      std::string stateError;
      // A state that fails to restore still leaves the insert ok, with the error reported beside
      // it.
      if (!spec.state.empty() && !plugin.setState(spec.state, stateError)) {
        result.error = "Settings not restored: " + stateError;
      }
      result.ok = true;
      result.name = plugin.name();
      result.vendor = plugin.vendor();
      result.stereoFallback = plugin.stereoFallback();
      result.latency = plugin.latencySamples();
      result.inChannels = insert.inChannels;
      result.outChannels = insert.outChannels;
    }
    results.push_back(std::move(result));
    // Failed inserts stay in the list without a plugin, so the chain matches the request slot for
    // slot.
    chain.inserts.push_back(std::move(insert));
  }
  closeEditors(previous);  // only the plugins nobody took are left
}

void Engine::applyLayouts(const Chain& chain, size_t index, PluginInstance& plugin) const {
  // Inserts after a decoder already see the decoded layout.
  if (index != 0 && !chain.outLayout.empty()) {
    plugin.setLayout(chain.outLayout);
    plugin.setOutLayout("");
  } else {
    plugin.setLayout(chain.layout);
    plugin.setOutLayout(chain.outLayout);
  }
}

bool Engine::clearChain(uint32_t key) {
  auto it = chains_.find(key);
  if (it == chains_.end()) return false;
  removeChain(it);
  relatch();
  return true;
}

void Engine::clearAll() {
  for (const auto& [key, chain] : chains_) closeEditors(chain.inserts);
  chains_.clear();
  relatch();
}

Chain* Engine::chainFor(uint32_t key) {
  auto it = chains_.find(key);
  return it == chains_.end() ? nullptr : &it->second;
}

const Chain* Engine::findChain(uint32_t key) const {
  auto it = chains_.find(key);
  return it == chains_.end() ? nullptr : &it->second;
}

Insert* Engine::findInsert(uint32_t key, const std::string& slotId) {
  Chain* chain = chainFor(key);
  if (!chain) return nullptr;
  auto it = std::find_if(chain->inserts.begin(), chain->inserts.end(),
                         [&](const Insert& insert) { return insert.slotId == slotId; });
  return it == chain->inserts.end() ? nullptr : &*it;
}

bool Engine::setInsertBypass(uint32_t key, const std::string& slotId, bool bypass) {
  Insert* insert = findInsert(key, slotId);
  if (!insert) return false;
  // An unchanged bypass reports success without touching any delay.
  if (insert->bypass == bypass) return true;
  insert->bypass = bypass;
  insert->bypassDelay.clear();
  // A decoder chain runs on its own bypass delay while its first insert is bypassed.
  Chain& chain = *chainFor(key);
  if (chain.decoderWidth != 0 && insert == &chain.inserts.front()) chain.bypassDelay.clear();
  return true;
}

bool Engine::setChainBypass(uint32_t key, bool bypass) {
  Chain* chain = chainFor(key);
  if (!chain) return false;
  setBypass(*chain, bypass);
  return true;
}

bool Engine::setChainInputGains(uint32_t key, const std::vector<float>& gains) {
  Chain* chain = chainFor(key);
  if (!chain) return false;
  const size_t n = chain->channels.size();
  // A list of the wrong length, or all ones, counts as unity: {0.5, 1} on a 3-channel chain leaves
  // every channel at 1.
  const bool unity = gains.size() != n || n == 0 ||
                     std::all_of(gains.begin(), gains.end(), [](float g) { return g == 1.0f; });
  // After a change of channel count the ramp restarts from ones.
  if (chain->gainCurrent.size() != n) chain->gainCurrent.assign(n, 1.0f);
  // The new ramp starts where the previous one was heading; a target of a stale width was
  // never applied, so the ramp then starts from unity.
  if (chain->gainTarget.size() == n) chain->gainCurrent = chain->gainTarget;
  chain->gainTarget = unity ? std::vector<float>(n, 1.0f) : gains;
  // Offline there is no ramp: the target applies at once.
  if (offline_) chain->gainCurrent = chain->gainTarget;
  return true;
}

void Engine::reset() {
  // Clears plugin state and every delay line, keeping chains, inserts and their settings.
  for (auto& [key, chain] : chains_) {
    for (Insert& insert : chain.inserts) {
      if (insert.plugin) insert.plugin->reset();
      insert.bypassDelay.clear();
    }
    chain.bypassDelay.clear();
    chain.outputDelay.clear();
    chain.sourceDelay.clear();
    // The dry and direct paths hold audio too; left alone they would replay the old stream.
    chain.keepDelay.clear();
    chain.directDelay.clear();
  }
  // The per-channel delays kept outside the chains are zeroed too.
  for (DelayLine& line : channelDelays_) line.clear();
}

}  // namespace lm
