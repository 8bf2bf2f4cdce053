// Opening a session: the file and channel checks, the plugin and its ARA factory, the API
// generation, the document built on the main thread, one bound instance per source; info;
// destruction in the reverse order, instances before the document controller.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "ara/session.h"
#include "plugins/plugin_ara.h"
#include "plugins/plugin_editor.h"
#include "plugins/plugin_format.h"
#include "ui/main_thread.h"

namespace lm {

// Read once during static initialisation. Tracing is on only when LM_ARA_TRACE starts with '1', so
// "1" and "10" enable it, while "0" or an unset variable leave it off.
const bool gTrace = [] {
  const char* value = std::getenv("LM_ARA_TRACE");
  return value && value[0] == '1';
}();

namespace {

// bind passes this mask for both of bindAra's role arguments, so each instance is offered
// playback, editor renderer and editor view together.
constexpr ARA::ARAPlugInInstanceRoleFlags kAllRoles = ARA::kARAPlaybackRendererRole |
                                                      ARA::kARAEditorRendererRole | ARA::kARAEditorViewRole;
// The highest generation the host accepts; open refuses any asked generation above it.
constexpr ARA::ARAAPIGeneration kNewestGeneration = ARA::kARAAPIGeneration_2_3_Final;

// The assert callback handed to the plugin at initialisation. It only logs, and a null diagnosis
// prints as empty text.
void logAraAssert(ARA::ARAAssertCategory category, const void*, const char* diagnosis) {
  std::fprintf(stderr, "[ara] plugin reports a host error (%d): %s\n", int(category), diagnosis ? diagnosis : "");
}
// The configuration takes the address of this variable rather than of the function, so the
// variable lives at namespace scope for the whole run.
ARA::ARAAssertFunction gAssertFunction = logAraAssert;

// The API generation to ask a factory for: its lowest, at least 2.0 final, unless
// LM_ARA_GENERATION names one; false with err set when what it names is no whole number.
bool askedGeneration(const ARA::ARAFactory& factory, ARA::ARAAPIGeneration& asked, std::string& err) {
  // A factory whose lowest generation is below the 2.x draft is asked for 2.0 final; otherwise the
  // factory's own lowest generation is asked.
  asked = factory.lowestSupportedApiGeneration < ARA::kARAAPIGeneration_2_X_Draft
              ? ARA::kARAAPIGeneration_2_0_Final
              : factory.lowestSupportedApiGeneration;
  const char* forced = std::getenv("LM_ARA_GENERATION");
  if (!forced || !*forced) return true;  // set to nothing: not set
  char* end = nullptr;
  errno = 0;
  // Parses in base 10. The checks below reject text with no digits, trailing text such as "3a", an
  // errno overflow and values outside int32. A value such as "-5" passes here, and open then
  // refuses it against the factory's lowest generation.
  const long named = std::strtol(forced, &end, 10);
  if (end == forced || *end != '\0' || errno != 0 || named < INT32_MIN || named > INT32_MAX) {
    err = std::string("LM_ARA_GENERATION is not a whole number: ") + forced;
    return false;
  }
  asked = ARA::ARAAPIGeneration(named);
  return true;
}

// The instance's ARA extension; null with err set when its format cannot do ARA.
PluginAra* araOf(PluginInstance& instance, std::string& err) {
  PluginAra* ara = instance.ara();
  if (!ara) err = "This plugin has no ARA support";
  return ara;
}

// The inverse of fromRef: a host object's address becomes the opaque ref the plugin keeps and
// passes back in callbacks.
template <typename Ref, typename T>
Ref hostRef(T* object) {
  return reinterpret_cast<Ref>(object);
}

}  // namespace

// A null plugin maker falls back to createAraPlugin. If open fails, the unique_ptr destroys the
// half-opened session, and null is returned with err set.
std::unique_ptr<AraSession> AraSession::open(const AraOpenRequest& request, AraEventSink sink, std::string& err,
                                             AraPluginMaker makePlugin) {
  if (!makePlugin) makePlugin = createAraPlugin;
  auto session = std::make_unique<Session>(request, std::move(sink), std::move(makePlugin));
  if (!session->open(err)) return nullptr;
  return session;
}

// hostInstance_ receives the session for each of its five interface arguments, so every host
// callback from the plugin reaches this Session.
Session::Session(const AraOpenRequest& request, AraEventSink sink, AraPluginMaker makePlugin)
    : sink_(std::move(sink)),
      request_(request),
      makePlugin_(std::move(makePlugin)),
      hostInstance_(this, this, this, this, this),
      hasEditorPos_(request.hasEditorPos),
      editorX_(request.editorX),
      editorY_(request.editorY) {}

std::unique_ptr<PluginInstance> Session::createInstance(std::string& err) {
  return makePlugin_(request_.pluginId, err);
}

// The file and request are checked before any plugin is created: the file opens, has a nonzero
// rate, has between one and kAraMaxSources picked channels, each picked channel exists, and the
// file has frames. A bad request therefore never loads the plugin.
bool Session::open(std::string& err) {
  reader_ = WavReader::open(request_.path, err);
  if (!reader_) return false;
  frames_ = int64_t(reader_->frames());
  sampleRate_ = reader_->sampleRate();
  if (sampleRate_ == 0) {
    err = "The file has no sample rate";
    return false;
  }
  if (request_.channels.empty()) {
    err = "No channel was picked";
    return false;
  }
  if (request_.channels.size() > kAraMaxSources) {
    err = "At most " + std::to_string(kAraMaxSources) + " channels can be picked";
    return false;
  }
  for (const AraChannelSpec& spec : request_.channels) {
    if (spec.channel >= reader_->channels()) {
      // Channels are reported one-based, so spec.channel 0 is named "Channel 1".
      err = "Channel " + std::to_string(uint64_t(spec.channel) + 1) + " does not exist in this file";
      return false;
    }
  }
  if (reader_->frames() == 0) {
    err = "The file has no audio";
    return false;
  }
  // The first instance is used to reach the factory and is later bound to source 0, so exactly one
  // instance is created per source.
  std::unique_ptr<PluginInstance> first = createInstance(err);
  if (!first) return false;
  PluginAra* ara = araOf(*first, err);
  if (!ara) return false;
  factory_ = ara->araFactory(err);
  if (!factory_) return false;
  ARA::ARAAPIGeneration asked = 0;
  if (!askedGeneration(*factory_, asked, err)) return false;
  if (gTrace)
    std::fprintf(stderr, "[ara] factory %s generations %d..%d, asking %d\n", factory_->plugInName,
                 int(factory_->lowestSupportedApiGeneration), int(factory_->highestSupportedApiGeneration),
                 int(asked));
  // The asked generation is refused when it is above kNewestGeneration or above the plugin's
  // highest. For example, a plugin supporting only 2.0 fails here when LM_ARA_GENERATION asks for
  // a higher generation.
  if (asked > kNewestGeneration || factory_->highestSupportedApiGeneration < asked) {
    err = "This plugin needs a newer version of ARA than Lumetta supports";
    return false;
  }
  if (asked < factory_->lowestSupportedApiGeneration) {
    err = "This plugin does not support the ARA version asked for";
    return false;
  }
  bool built = false;
  // The document is built on the UI thread. built and err are captured by reference to carry the
  // result back.
  runOnUi([&] { built = buildDocument(asked, err); });
  if (!built) return false;
  // Instances are bound in source order, so bounds_[i] plays sources_[i]. If a bind fails partway,
  // the instances already bound stay in bounds_ for the destructor.
  for (size_t i = 0; i < sources_.size(); ++i) {
    std::unique_ptr<PluginInstance> instance = i == 0 ? std::move(first) : createInstance(err);
    if (!instance || !bind(std::move(instance), i, err)) return false;
  }
  select(-1);
  // A failure to open the audition device is not fatal: it is stored in auditionError_ and
  // reported by info.
  openAudition();
  // The tick thread starts last, once every instance is bound, because it uses controller_ and the
  // transport state.
  tickThread_ = std::thread([this] { tickLoop(); });
  return true;
}

bool Session::buildDocument(ARA::ARAAPIGeneration generation, std::string& err) {
  LM_REQUIRE_MAIN_THREAD();
  // ARA is initialised once per factory per process. insert().second is true only the first time a
  // factory is seen, so later sessions with the same factory skip initialisation.
  static std::set<const ARA::ARAFactory*> initialised;  // never uninitialised: other sessions may follow
  if (initialised.insert(factory_).second) {
    const ARA::ARAInterfaceConfiguration config = {ARA_IMPLEMENTED_STRUCT_SIZE(ARAInterfaceConfiguration,
                                                                               assertFunctionAddress),
                                                   generation, &gAssertFunction};
    factory_->initializeARAWithConfiguration(&config);
  }
  const ARA::ARADocumentProperties documentProperties = {ARA_IMPLEMENTED_STRUCT_SIZE(ARADocumentProperties, name),
                                                         request_.documentName.c_str()};
  const ARA::ARADocumentControllerInstance* instance =
      factory_->createDocumentControllerWithDocument(&hostInstance_, &documentProperties);
  if (!instance) {
    err = "The plugin could not create an ARA document";
    return false;
  }
  // All document edits below sit between beginEditing and endEditing.
  controller_ = std::make_unique<ARA::Host::DocumentController>(instance);
  controller_->beginEditing();
  const ARA::ARAMusicalContextProperties contextProperties = {
      ARA_IMPLEMENTED_STRUCT_SIZE(ARAMusicalContextProperties, color), request_.documentName.c_str(), 0, nullptr};
  musicalContext_ = controller_->createMusicalContext(nullptr, &contextProperties);
  // Sources are declared as 64-bit samples only for 64-bit float files; every other format is
  // declared without that flag.
  const bool merits64 = reader_->isFloat() && reader_->bitsPerSample() == 64;
  for (size_t i = 0; i < request_.channels.size(); ++i) {
    const AraChannelSpec& spec = request_.channels[i];
    auto source = std::make_unique<Source>();
    // index is the source's position in the request, while channel is the file channel it reads;
    // the two differ when channels are picked out of order.
    source->index = int(i);
    source->channel = spec.channel;
    source->name = spec.name.empty() ? "Ch " + std::to_string(uint64_t(spec.channel) + 1) : spec.name;
    // A default id is the path plus the channel number, for example "/a.wav:2" for the third
    // channel. The modification's id appends ":edit" to it.
    source->persistentId =
        spec.persistentId.empty() ? request_.path + ":" + std::to_string(spec.channel) : spec.persistentId;
    source->editId = source->persistentId + ":edit";
    const ARA::ARAAudioSourceProperties sourceProperties = {
        ARA_IMPLEMENTED_STRUCT_SIZE(ARAAudioSourceProperties, channelArrangement),
        source->name.c_str(),
        source->persistentId.c_str(),
        ARA::ARASampleCount(reader_->frames()),
        ARA::ARASampleRate(reader_->sampleRate()),
        1,
        merits64 ? ARA::kARATrue : ARA::kARAFalse,
        ARA::kARAChannelArrangementUndefined,  // mono needs no arrangement
        nullptr};
    // The same Source address is the host ref for its audio source, modification, region sequence
    // and playback region.
    source->audioSource =
        controller_->createAudioSource(hostRef<ARA::ARAAudioSourceHostRef>(source.get()), &sourceProperties);
    controller_->enableAudioSourceSamplesAccess(source->audioSource, true);
    const ARA::ARAAudioModificationProperties modificationProperties = {
        ARA_IMPLEMENTED_STRUCT_SIZE(ARAAudioModificationProperties, persistentID), source->name.c_str(),
        source->editId.c_str()};
    source->modification = controller_->createAudioModification(
        source->audioSource, hostRef<ARA::ARAAudioModificationHostRef>(source.get()), &modificationProperties);
    const ARA::ARARegionSequenceProperties sequenceProperties = {
        ARA_IMPLEMENTED_STRUCT_SIZE(ARARegionSequenceProperties, color), source->name.c_str(), ARA::ARAInt32(i),
        musicalContext_, nullptr};
    source->regionSequence =
        controller_->createRegionSequence(hostRef<ARA::ARARegionSequenceHostRef>(source.get()), &sequenceProperties);
    sources_.push_back(std::move(source));
  }
  // An archive is restored once all sources, modifications and sequences exist, but before any
  // playback region is created.
  if (!request_.archive.empty()) restoreArchive();
  // Each region covers the whole file from time 0. For example, 96000 frames at 48000 Hz give 2 s
  // for both the source span and the timeline span.
  const double seconds = double(reader_->frames()) / reader_->sampleRate();
  for (const auto& source : sources_) {
    const ARA::ARAPlaybackRegionProperties regionProperties = {
        ARA_IMPLEMENTED_STRUCT_SIZE(ARAPlaybackRegionProperties, color),
        ARA::kARAPlaybackTransformationNoChanges,
        0,
        seconds,
        0,
        seconds,
        musicalContext_,
        source->regionSequence,
        source->name.c_str(),
        nullptr};
    source->playbackRegion = controller_->createPlaybackRegion(
        source->modification, hostRef<ARA::ARAPlaybackRegionHostRef>(source.get()), &regionProperties);
  }
  controller_->endEditing();
  return true;
}

bool Session::bind(std::unique_ptr<PluginInstance> instance, size_t index, std::string& err) {
  PluginAra* ara = araOf(*instance, err);
  if (!ara) return false;
  Bound bound;
  bound.instance = std::move(instance);
  // If the plugin returns no extension, the instance is not kept and open fails.
  bound.extension = ara->bindAra(controller_->getRef(), kAllRoles, kAllRoles);
  if (!bound.extension) {
    err = "The plugin did not accept the ARA document";
    return false;
  }
  const Source& source = *sources_[index];
  // Regions are added on the UI thread. A role the plugin does not provide is skipped, and the
  // editor view is stored only when the plugin offers one.
  runOnUi([&] {
    ARA::Host::PlaybackRenderer playback(bound.extension);
    if (playback.isProvided()) playback.addPlaybackRegion(source.playbackRegion);
    ARA::Host::EditorRenderer editor(bound.extension);
    if (editor.isProvided()) editor.addPlaybackRegion(source.playbackRegion);
    if (ARA::Host::EditorView(bound.extension).isProvided()) bound.editorView = bound.extension;
  });
  // Prepared for realtime at the file's rate with kBlock frames and one channel in and one out;
  // renderBegin and renderEnd later switch between offline and realtime.
  if (!prepareInstance(bound, false, err)) return false;
  bounds_.push_back(std::move(bound));
  return true;
}

bool Session::prepareInstance(Bound& bound, bool offline, std::string& err) {
  bound.instance->setOffline(offline);
  return bound.instance->prepare(reader_->sampleRate(), kBlock, 1, 1, err);
}

void Session::enableSamplesAccess(bool enable) {
  LM_REQUIRE_MAIN_THREAD();
  for (const auto& source : sources_) controller_->enableAudioSourceSamplesAccess(source->audioSource, enable);
}

// auditionError and restoreError appear only when they hold a message.
Json Session::info() const {
  Json info{{"sampleRate", double(reader_->sampleRate())},
            {"frames", double(reader_->frames())},
            {"channels", double(sources_.size())},
            {"plugin", std::string(factory_->plugInName ? factory_->plugInName : "")},
            {"vendor", std::string(factory_->manufacturerName ? factory_->manufacturerName : "")}};
  if (!auditionError_.empty()) info.set("auditionError", auditionError_);
  if (!restoreError_.empty()) info.set("restoreError", restoreError_);
  return info;
}

// Teardown runs in order. Clearing alive_ makes any model-update post still queued do nothing. The
// tick thread is then joined, the audition device is dropped, editors are closed and the instances
// are destroyed. Only after that is the document destroyed on the UI thread, so the instances go
// before the document controller.
Session::~Session() {
  captureEditorPos();
  alive_->store(false);
  quit_ = true;
  if (tickThread_.joinable()) tickThread_.join();
  audition_.reset();
  for (Bound& bound : bounds_)
    if (PluginEditor* editor = bound.instance->editor()) editor->closeEditor();
  bounds_.clear();
  if (controller_) runOnUi([this] { destroyDocument(); });
}

// Sample access is disabled first. The objects are then destroyed inside one edit, each source's
// objects in reverse order of creation, and a null playback region is skipped.
void Session::destroyDocument() {
  LM_REQUIRE_MAIN_THREAD();
  enableSamplesAccess(false);
  controller_->beginEditing();
  for (const auto& source : sources_) {
    if (source->playbackRegion) controller_->destroyPlaybackRegion(source->playbackRegion);
    controller_->destroyRegionSequence(source->regionSequence);
    controller_->destroyAudioModification(source->modification);
    controller_->destroyAudioSource(source->audioSource);
  }
  controller_->destroyMusicalContext(musicalContext_);
  controller_->endEditing();
  controller_->destroyDocumentController();
}

}  // namespace lm
