// The test plug-in's ARA document controller, factory and playback renderer.
#include "ara_document.h"
#include "ara_editor.h"
#include "test_ara.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace lmtest {
namespace {

// The first four bytes of every archive; restore rejects an archive without them, and, having no
// terminating NUL, it is always used with an explicit length of 4.
constexpr char kArchiveMagic[4] = {'L', 'M', 'T', 'G'};

// Keeps the gain and latency that the renderer reads, plays the test hooks named in the document's
// name, and drives per-source analysis progress and transport requests one step per model update.
class TestDocumentController : public ARA::PlugIn::DocumentController {
 public:
  using DocumentController::DocumentController;

  // Atomic loads, because the renderer calls these on the audio thread while restore or the name
  // hooks may store new values.
  float gain() const { return gain_.load(); }
  int latency() const { return latency_.load(); }

 protected:
  // Only the first 8 bytes are read: the 4-byte magic and the raw gain; the source and edit lines
  // after them are ignored. An archive shorter than 8 bytes, a failed read or a wrong magic fails
  // the restore.
  bool doRestoreObjectsFromArchive(ARA::PlugIn::HostArchiveReader* reader,
                                   const ARA::PlugIn::RestoreObjectsFilter*) noexcept override {
    unsigned char bytes[8];
    if (reader->getArchiveSize() < sizeof bytes || !reader->readBytesFromArchive(0, sizeof bytes, bytes) ||
        std::memcmp(bytes, kArchiveMagic, 4) != 0)
      return false;
    float gain;
    // memcpy copies the unaligned bytes into a float in the same byte layout that store appended
    // them with.
    std::memcpy(&gain, bytes + 4, sizeof gain);
    gain_ = gain;
    // Marks the document as restored, so the "gain=" hook in didEndEditing no longer overrides the
    // archived gain.
    restored_ = true;
    return true;
  }

  bool doStoreObjectsToArchive(ARA::PlugIn::HostArchiveWriter* writer,
                               const ARA::PlugIn::StoreObjectsFilter*) noexcept override {
    // Example: gain 0.25 and one source named "Ch 1" with id "s1" and one modification "m1" give
    // "LMTG", 4 gain bytes, then "source Ch 1 s1\nedit m1\n"; a null name becomes empty.
    std::string bytes(kArchiveMagic, 4);
    const float gain = gain_;
    bytes.append(reinterpret_cast<const char*>(&gain), sizeof gain);
    for (const ARA::PlugIn::AudioSource* source : getDocument()->getAudioSources()) {
      const char* name = source->getName();
      bytes += std::string("source ") + (name ? name : "") + " " + source->getPersistentID() + "\n";
      for (const ARA::PlugIn::AudioModification* modification : source->getAudioModifications())
        bytes += std::string("edit ") + modification->getPersistentID() + "\n";
    }
    // The whole archive is written in one call at offset 0, and the store succeeds only if that
    // write does.
    return writer->writeBytesToArchive(0, bytes.size(), reinterpret_cast<const ARA::ARAByte*>(bytes.data()));
  }

  void didEndEditing() noexcept override {
    // Hooks are read once per controller and only once a document exists.
    if (hooksRead_ || !getDocument()) return;
    hooksRead_ = true;
    const char* name = getDocument()->getName();
    const std::string text = name ? name : "";
    const size_t gainAt = text.find("gain=");
    if (!restored_ && gainAt != std::string::npos) {
      // Parses just past the 5 characters of "gain="; for the name "mix gain=0.25" the gain
      // becomes 0.25.
      gain_ = float(std::atof(text.c_str() + gainAt + 5));
      notifyDocumentDataChanged();
    }
    const size_t latencyAt = text.find("latency=");
    // Unlike the gain, latency is taken even after a restore; "latency=128" gives 128 (8
    // characters skipped).
    if (latencyAt != std::string::npos) latency_ = std::atoi(text.c_str() + latencyAt + 8);
    // A countdown: 3 requests start, 2 requests a seek to 1 s, 1 requests stop, one per model
    // update.
    transportRequests_ = text.find("requestPlay") != std::string::npos ? 3 : 0;
    // A countdown: the update that sees 2 requests a seek to -1 s, the one that sees 1 requests 1
    // s.
    seekRequests_ = text.find("requestSeek") != std::string::npos ? 2 : 0;
    changeEachUpdate_ = text.find("changeEachUpdate") != std::string::npos;
  }

  // No content to analyse, so content updates are ignored.
  void doUpdateMusicalContextContent(ARA::PlugIn::MusicalContext*, const ARA::ARAContentTimeRange*,
                                     ARA::ContentUpdateScopes) noexcept override {}
  void doUpdateAudioSourceContent(ARA::PlugIn::AudioSource*, const ARA::ARAContentTimeRange*,
                                  ARA::ContentUpdateScopes) noexcept override {}
  void willEnableAudioSourceSamplesAccess(ARA::PlugIn::AudioSource*, bool) noexcept override {}

  void didEnableAudioSourceSamplesAccess(ARA::PlugIn::AudioSource* source, bool enable) noexcept override {
    // Starts a source at step 0 the first time access is enabled; enabling it again keeps its
    // current step, so progress is not restarted.
    if (enable && !analysisStep_.count(source)) analysisStep_[source] = 0;
  }

  // Dropping the entry keeps the map free of pointers to destroyed sources.
  void willDestroyAudioSource(ARA::PlugIn::AudioSource* source) noexcept override { analysisStep_.erase(source); }

  // One analysis step per source and one transport request per model update, so the host sees
  // every step in order.
  void willNotifyModelUpdates() noexcept override {
    if (changeEachUpdate_) notifyDocumentDataChanged();
    // Steps 0, 1 and 2 each send one notification and advance; step 3 stays and sends nothing
    // more.
    for (auto& [source, step] : analysisStep_) {
      if (step == 0) notifyAudioSourceAnalysisProgressStarted(source);
      if (step == 1) notifyAudioSourceAnalysisProgressUpdated(source, 0.5f);
      if (step == 2) notifyAudioSourceAnalysisProgressCompleted(source);
      if (step < 3) ++step;
    }
    ARA::PlugIn::HostPlaybackController* playback = getHostPlaybackController();
    // The post-decrement compares the old value: 2 gives -1.0, then 1 gives 1.0. Without a
    // playback controller nothing is decremented, so the requests wait for one.
    if (seekRequests_ > 0 && playback) playback->requestSetPlaybackPosition(seekRequests_-- == 2 ? -1.0 : 1.0);
    // Like seeks, transport requests are kept, not consumed, while there is no playback
    // controller; a seek and a transport request can go out in the same update.
    if (transportRequests_ == 0 || !playback) return;
    if (transportRequests_ == 3) playback->requestStartPlayback();
    if (transportRequests_ == 2) playback->requestSetPlaybackPosition(1.0);
    if (transportRequests_ == 1) playback->requestStopPlayback();
    --transportRequests_;
  }

  ARA::PlugIn::PlaybackRenderer* doCreatePlaybackRenderer() noexcept override {
    return new TestPlaybackRenderer(this);
  }

  ARA::PlugIn::EditorView* doCreateEditorView() noexcept override { return new SelectionEditorView(this); }

 private:
  // Read by the renderer on the audio thread, hence atomic.
  std::atomic<float> gain_{kAraDefaultGain};
  std::atomic<int> latency_{0};
  // Set by a successful restore; blocks the gain hook.
  bool restored_ = false;
  bool hooksRead_ = false;
  int transportRequests_ = 0;
  int seekRequests_ = 0;
  bool changeEachUpdate_ = false;
  // Each source's next analysis step, 0 to 3.
  std::map<ARA::PlugIn::AudioSource*, int> analysisStep_;
};

class TestFactoryConfig : public ARA::PlugIn::FactoryConfig {
 public:
  ARA::ARAAPIGeneration getLowestSupportedApiGeneration() const noexcept override {
    // Lets tests lower the lowest generation through the environment; unset, it is 2.0 Final.
    const char* forced = std::getenv("LM_TEST_ARA_LOWEST_GENERATION");
    return forced ? ARA::ARAAPIGeneration(std::atoi(forced)) : ARA::kARAAPIGeneration_2_0_Final;
  }
  ARA::ARAAPIGeneration getHighestSupportedApiGeneration() const noexcept override {
    return ARA::kARAAPIGeneration_2_3_Final;
  }
  const char* getFactoryID() const noexcept override { return "org.lumetta.tests.ara"; }
  const char* getPlugInName() const noexcept override { return "LM Test ARA"; }
  const char* getManufacturerName() const noexcept override { return "Lumetta Tests"; }
  const char* getInformationURL() const noexcept override { return ""; }
  const char* getVersion() const noexcept override { return "1.0.0"; }
  const char* getDocumentArchiveID() const noexcept override { return "org.lumetta.tests.ara.archive.1"; }
  ARA::ARASize getCompatibleDocumentArchiveIDsCount() const noexcept override { return 1; }
  // Archives with this older ID are offered as compatible; the count above must match this array's
  // length.
  const ARA::ARAPersistentID* getCompatibleDocumentArchiveIDs() const noexcept override {
    static const ARA::ARAPersistentID compatible[] = {"org.lumetta.tests.ara.archive.0"};
    return compatible;
  }
};

}  // namespace

const ARA::ARAFactory* testAraFactory() {
  // The entry is specific to this config and controller pair, so every caller gets the same
  // factory.
  return ARA::PlugIn::PlugInEntry::getPlugInEntry<TestFactoryConfig, TestDocumentController>()->getFactory();
}

int testAraLatency(const ARA::PlugIn::DocumentController* controller) {
  // The cast holds only for controllers this module's factory created.
  return controller ? static_cast<const TestDocumentController*>(controller)->latency() : 0;
}

template <typename Sample>
void TestPlaybackRenderer::add(ARA::PlugIn::AudioSource* source, long long sourceStart, float* out, long long frames,
                               float gain, std::vector<Sample>& read) {
  // The scratch buffer is sized to the request before reading into it.
  read.resize(size_t(frames));
  void* buffers[1] = {read.data()};
  // The reader asks for 64-bit samples exactly when Sample is double.
  ARA::PlugIn::HostAudioReader reader(source, sizeof(Sample) == sizeof(double));
  // On a failed read out is left as it was, which render has already zeroed.
  if (!reader.readAudioSamples(sourceStart, frames, buffers)) return;
  for (long long i = 0; i < frames; ++i) out[i] += float(read[size_t(i)]) * gain;
}

void TestPlaybackRenderer::render(float* out, int frames, long long position, double sampleRate) {
  // Zeroed first, so regions are summed into silence and uncovered samples stay 0.
  std::fill(out, out + frames, 0.0f);
  auto* controller = getDocumentController<TestDocumentController>();
  if (!controller) return;
  const float gain = controller->gain();
  // Shifting the position back delays the output: with latency 100, the block at 1000 plays
  // timeline samples from 900.
  position -= controller->latency();
  for (ARA::PlugIn::PlaybackRegion* region : getPlaybackRegions()) {
    ARA::PlugIn::AudioSource* source = region->getAudioModification()->getAudioSource();
    if (!source->isSampleAccessEnabled()) continue;
    // Overlap of the block and the region: region 500..1500, position 900 and 256 frames give
    // start 900, end 1156.
    const long long start = std::max<long long>(position, region->getStartInPlaybackSamples(sampleRate));
    const long long end = std::min<long long>(position + frames, region->getEndInPlaybackSamples(sampleRate));
    if (end <= start) continue;
    // Converts to the modification's samples: in that example, 900 - 500 + the region's start in
    // the modification.
    const long long sourceStart = start - region->getStartInPlaybackSamples(sampleRate) +
                                  region->getStartInAudioModificationSamples();
    // Each sample width has its own scratch buffer.
    if (source->merits64BitSamples())
      add(source, sourceStart, out + (start - position), end - start, gain, read64_);
    else
      add(source, sourceStart, out + (start - position), end - start, gain, read_);
  }
}

}  // namespace lmtest
