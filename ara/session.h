#pragma once
// The one implementation of AraSession. It is also the host side of the ARA API: the five
// controller interfaces the plugin calls back (audio access, archiving, content access, model
// update, playback control), through the ARA Library's host dispatch classes.
//
// Its parts live in one file per concern: session_open.cpp (opening, the document, info,
// destruction), session_host.cpp (the controller interfaces), session_render.cpp (transport,
// audition, tick thread, offline render, suspend and resume), session_archive.cpp (archive,
// selection, editor, change notices).

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ARA_Library/Dispatch/ARAHostDispatch.h"
#include "ara/ara_session.h"
#include "core/output_device.h"
#include "core/wav_reader.h"
#include "plugins/plugin_instance.h"

namespace lm {

// The "[ara] " diagnostics, switched on by LM_ARA_TRACE starting with '1', read once at start-up.
extern const bool gTrace;

class Session final : public AraSession,
                      public ARA::Host::AudioAccessControllerInterface,
                      public ARA::Host::ArchivingControllerInterface,
                      public ARA::Host::ContentAccessControllerInterface,
                      public ARA::Host::ModelUpdateControllerInterface,
                      public ARA::Host::PlaybackControllerInterface {
 public:
  // One audio source: one picked channel of the file.
  struct Source {
    int index = 0;
    uint32_t channel = 0;
    std::string name;
    std::string persistentId;
    std::string editId;  // the audio modification's persistent id
    ARA::ARAAudioSourceRef audioSource = nullptr;
    ARA::ARAAudioModificationRef modification = nullptr;
    ARA::ARARegionSequenceRef regionSequence = nullptr;
    ARA::ARAPlaybackRegionRef playbackRegion = nullptr;
  };

  // One plugin instance, bound to the source of the same index.
  struct Bound {
    std::unique_ptr<PluginInstance> instance;
    const ARA::ARAPlugInExtensionInstance* extension = nullptr;
    const ARA::ARAPlugInExtensionInstance* editorView = nullptr;  // the extension when it has the role
    std::vector<float> work = std::vector<float>(kBlock);
    int64_t renderPos = 0;
    uint32_t renderSkip = 0;
    std::vector<float> pending;
  };

  // A plugin's reader of one source's samples.
  struct AudioReader {
    Source* source = nullptr;
    bool use64 = false;
  };

  // One store or restore of the plugin's archive.
  struct Archive {
    std::vector<uint8_t> data;
    std::string archiveId;
  };

  static constexpr uint32_t kBlock = 1024;  // frames each instance processes per call

  Session(const AraOpenRequest& request, AraEventSink sink, AraPluginMaker makePlugin);
  ~Session() override;

  // [server thread] The steps of AraSession::open after the session exists.
  bool open(std::string& err);

  Json info() const override;
  size_t sourceCount() const override { return sources_.size(); }
  void openEditor(const std::string& title, int index) override;
  void closeEditor() override;
  void play() override;
  void stop() override;
  void locate(int64_t frame) override;
  void setMonitor(int index) override;
  std::string getArchive(std::string& err) override;
  bool renderBegin(Json& info, std::string& err) override;
  using AraSession::renderBlock;
  void renderBlock(uint32_t frames, float* out) override;
  void renderEnd() override;
  void suspend() override;
  bool resume(const std::string& path, std::string& err) override;

  // Audio access [any thread].
  ARA::ARAAudioReaderHostRef createAudioReaderForSource(ARA::ARAAudioSourceHostRef source, bool use64) noexcept override;
  bool readAudioSamples(ARA::ARAAudioReaderHostRef reader, ARA::ARASamplePosition position, ARA::ARASampleCount count,
                        void* const buffers[]) noexcept override;
  void destroyAudioReader(ARA::ARAAudioReaderHostRef reader) noexcept override;
  // Archiving [main thread, during one store or restore].
  ARA::ARASize getArchiveSize(ARA::ARAArchiveReaderHostRef archive) noexcept override;
  bool readBytesFromArchive(ARA::ARAArchiveReaderHostRef archive, ARA::ARASize position, ARA::ARASize length,
                            ARA::ARAByte buffer[]) noexcept override;
  bool writeBytesToArchive(ARA::ARAArchiveWriterHostRef archive, ARA::ARASize position, ARA::ARASize length,
                           const ARA::ARAByte buffer[]) noexcept override;
  void notifyDocumentArchivingProgress(float) noexcept override {}
  void notifyDocumentUnarchivingProgress(float) noexcept override {}
  ARA::ARAPersistentID getDocumentArchiveID(ARA::ARAArchiveReaderHostRef archive) noexcept override;
  // Content access [any thread]: the host offers no content.
  bool isMusicalContextContentAvailable(ARA::ARAMusicalContextHostRef, ARA::ARAContentType type) noexcept override;
  ARA::ARAContentGrade getMusicalContextContentGrade(ARA::ARAMusicalContextHostRef, ARA::ARAContentType) noexcept override {
    return 0;
  }
  ARA::ARAContentReaderHostRef createMusicalContextContentReader(ARA::ARAMusicalContextHostRef, ARA::ARAContentType,
                                                                 const ARA::ARAContentTimeRange*) noexcept override {
    return nullptr;
  }
  bool isAudioSourceContentAvailable(ARA::ARAAudioSourceHostRef, ARA::ARAContentType type) noexcept override;
  ARA::ARAContentGrade getAudioSourceContentGrade(ARA::ARAAudioSourceHostRef, ARA::ARAContentType) noexcept override {
    return 0;
  }
  ARA::ARAContentReaderHostRef createAudioSourceContentReader(ARA::ARAAudioSourceHostRef, ARA::ARAContentType,
                                                              const ARA::ARAContentTimeRange*) noexcept override {
    return nullptr;
  }
  ARA::ARAInt32 getContentReaderEventCount(ARA::ARAContentReaderHostRef) noexcept override { return 0; }
  const void* getContentReaderDataForEvent(ARA::ARAContentReaderHostRef, ARA::ARAInt32) noexcept override {
    return nullptr;
  }
  void destroyContentReader(ARA::ARAContentReaderHostRef) noexcept override {}
  // Model update [any thread].
  void notifyAudioSourceAnalysisProgress(ARA::ARAAudioSourceHostRef source, ARA::ARAAnalysisProgressState state,
                                         float value) noexcept override;
  void notifyAudioSourceContentChanged(ARA::ARAAudioSourceHostRef, const ARA::ARAContentTimeRange*,
                                       ARA::ContentUpdateScopes) noexcept override {
    documentChanged();
  }
  void notifyAudioModificationContentChanged(ARA::ARAAudioModificationHostRef, const ARA::ARAContentTimeRange*,
                                             ARA::ContentUpdateScopes) noexcept override {
    documentChanged();
  }
  void notifyPlaybackRegionContentChanged(ARA::ARAPlaybackRegionHostRef, const ARA::ARAContentTimeRange*,
                                          ARA::ContentUpdateScopes) noexcept override {
    documentChanged();
  }
  void notifyDocumentDataChanged() noexcept override;
  // Playback control [any thread].
  void requestStartPlayback() noexcept override;
  void requestStopPlayback() noexcept override { stop(); }
  void requestSetPlaybackPosition(ARA::ARATimePosition seconds) noexcept override;
  void requestSetCycleRange(ARA::ARATimePosition, ARA::ARATimeDuration) noexcept override {}
  void requestEnableCycle(bool) noexcept override {}

 private:
  // [server thread] A plugin instance for the request's id, made by makePlugin_.
  std::unique_ptr<PluginInstance> createInstance(std::string& err);
  // [main thread] Creates the document: controller, musical context, sources, their regions.
  bool buildDocument(ARA::ARAAPIGeneration generation, std::string& err);
  // [main thread] Restores the request's archive; failures set restoreError_.
  void restoreArchive();
  // [server thread] Binds and prepares one instance for source `index`.
  bool bind(std::unique_ptr<PluginInstance> instance, size_t index, std::string& err);
  // [control thread] Offline or realtime, then prepared mono at the file's rate.
  bool prepareInstance(Bound& bound, bool offline, std::string& err);
  // [main thread] Samples access of every source.
  void enableSamplesAccess(bool enable);
  // [main thread] Tears the document down (instances already gone).
  void destroyDocument();
  // Audition and tick thread (session_render.cpp).
  void openAudition();
  class Audition;
  // [audio thread] One period of the audition: `frames` frames of stereo.
  void renderAudition(float* out, uint32_t frames);
  // [render thread, under renderMutex_] The next offline samples of one instance.
  static void renderAhead(Bound& bound, uint32_t frames);
  void tickLoop();
  // Selection, editor position, change notice (session_archive.cpp).
  void select(int index);
  void captureEditorPos();
  void documentChanged();
  void emit(const Json& event) const { sink_(event); }

  AraEventSink sink_;
  std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
  AraOpenRequest request_;
  const AraPluginMaker makePlugin_;
  std::unique_ptr<WavReader> reader_;  // replaced by resume only, with samples access off
  int64_t frames_ = 0;                 // the file's length and rate, as opened
  uint32_t sampleRate_ = 0;
  const ARA::ARAFactory* factory_ = nullptr;
  ARA::Host::DocumentControllerHostInstance hostInstance_;
  std::unique_ptr<ARA::Host::DocumentController> controller_;
  ARA::ARAMusicalContextRef musicalContext_ = nullptr;
  std::vector<std::unique_ptr<Source>> sources_;
  std::vector<Bound> bounds_;
  std::string auditionError_;
  std::string restoreError_;
  std::atomic<int> editorIndex_{-1};
  std::atomic<bool> hasEditorPos_{false};
  std::atomic<int> editorX_{0};
  std::atomic<int> editorY_{0};
  std::mutex renderMutex_;
  bool rendering_ = false;  // guarded by renderMutex_
  std::atomic<bool> playing_{false};
  std::atomic<bool> transportDirty_{false};
  std::atomic<int64_t> position_{0};
  std::atomic<int> monitor_{-1};
  std::atomic<bool> docChanged_{false};
  std::unique_ptr<OutputDevice> audition_;  // null when it could not be opened (auditionError_)
  std::thread tickThread_;
  std::atomic<bool> quit_{false};
};

}  // namespace lm
