// The archive of the plugin's edits, the change notice, the selection and the editor window.
#include "ara/archive_blob.h"
#include "ara/session.h"
#include "plugins/plugin_editor.h"
#include "ui/main_thread.h"

namespace lm {
namespace {

// ARA lets a plugin be handed only archives of its own document archive id or of one it names
// as compatible; anything else is API misuse that a validating plugin answers by aborting.
bool isOwnArchiveId(const ARA::ARAFactory& factory, const std::string& id) {
  // Null ids in the factory are skipped, both its own and those in the compatible list.
  if (factory.documentArchiveID && id == factory.documentArchiveID) return true;
  for (ARA::ARASize i = 0; i < factory.compatibleDocumentArchiveIDsCount; ++i)
    if (factory.compatibleDocumentArchiveIDs[i] && id == factory.compatibleDocumentArchiveIDs[i]) return true;
  return false;
}

}  // namespace

std::string Session::getArchive(std::string& err) {
  Archive archive;
  archive.archiveId = factory_->documentArchiveID ? factory_->documentArchiveID : "";
  // Cleared before storing, so any change reported during or after the store raises a fresh
  // araDocumentChanged.
  docChanged_ = false;
  std::vector<ARA::ARAAudioSourceRef> audioSources;
  std::vector<ARA::ARAAudioModificationRef> modifications;
  for (const auto& source : sources_) {
    audioSources.push_back(source->audioSource);
    modifications.push_back(source->modification);
  }
  // Names every source and its modification, so the archive holds the whole document's edits.
  const ARA::ARAStoreObjectsFilter filter = {ARA_IMPLEMENTED_STRUCT_SIZE(ARAStoreObjectsFilter, audioModificationRefs),
                                             ARA::kARATrue,
                                             audioSources.size(),
                                             audioSources.data(),
                                             modifications.size(),
                                             modifications.data()};
  bool stored = false;
  // Runs on the main thread, where the archiving callbacks are made; the local Archive's address
  // serves as the writer reference.
  runOnUi([&] {
    stored = controller_->storeObjectsToArchive(reinterpret_cast<ARA::ARAArchiveWriterHostRef>(&archive), &filter);
  });
  if (!stored) {
    err = "The plugin could not save its edits";
    return "";
  }
  // The stored id is the factory's own, so a later restore by this plugin passes isOwnArchiveId.
  return encodeArchiveBlob(archive.archiveId, archive.data);
}

void Session::restoreArchive() {
  LM_REQUIRE_MAIN_THREAD();
  Archive archive;
  // A failure here only sets restoreError_, which info reports as restoreError.
  if (!decodeArchiveBlob(request_.archive, archive.archiveId, archive.data)) {
    restoreError_ = "Earlier edits could not be read";
    return;
  }
  // ARA forbids an empty archive id; an archive that names none is offered as this plugin's own.
  if (archive.archiveId.empty() && factory_->documentArchiveID) archive.archiveId = factory_->documentArchiveID;
  if (!isOwnArchiveId(*factory_, archive.archiveId)) {
    restoreError_ = "The earlier edits belong to another plugin";
    return;
  }
  // These pointers point into the strings in sources_, so those strings must stay unchanged until
  // the restore returns.
  std::vector<ARA::ARAPersistentID> sourceIds, editIds;
  for (const auto& source : sources_) {
    sourceIds.push_back(source->persistentId.c_str());
    editIds.push_back(source->editId.c_str());
  }
  // Each id list is passed as both the archived and the current ids, so objects come back under
  // the persistent ids they were stored with.
  const ARA::ARARestoreObjectsFilter filter = {
      ARA_IMPLEMENTED_STRUCT_SIZE(ARARestoreObjectsFilter, audioModificationCurrentIDs),
      ARA::kARATrue,
      sourceIds.size(),
      sourceIds.data(),
      sourceIds.data(),
      editIds.size(),
      editIds.data(),
      editIds.data()};
  if (!controller_->restoreObjectsFromArchive(reinterpret_cast<ARA::ARAArchiveReaderHostRef>(&archive), &filter))
    restoreError_ = "The plugin could not restore earlier edits";
}

// The exchange lets only the first change since the last getArchive emit the event; later changes
// fold into it.
void Session::documentChanged() {
  if (!docChanged_.exchange(true)) emit(Json{{"event", "araDocumentChanged"}});
}

void Session::select(int index) {
  if (bounds_.empty()) return;
  // Index -1 or out of range falls back to the first instance, whose editor view then carries the
  // selection.
  const Bound& bound = bounds_[index >= 0 && size_t(index) < bounds_.size() ? size_t(index) : 0];
  if (!bound.editorView) return;
  std::vector<ARA::ARAPlaybackRegionRef> regions;
  std::vector<ARA::ARARegionSequenceRef> sequences;
  for (const auto& source : sources_) {
    // With index -1 every source's region and sequence is selected; otherwise only the source
    // whose index matches.
    if (index >= 0 && source->index != index) continue;
    regions.push_back(source->playbackRegion);
    sequences.push_back(source->regionSequence);
  }
  const ARA::ARAViewSelection selection = {ARA_IMPLEMENTED_STRUCT_SIZE(ARAViewSelection, timeRange),
                                           regions.size(),
                                           regions.data(),
                                           sequences.size(),
                                           sequences.data(),
                                           nullptr};
  runOnUi([&] { ARA::Host::EditorView(bound.editorView).notifySelection(&selection); });
}

void Session::openEditor(const std::string& title, int index) {
  if (bounds_.empty()) return;
  // Taken first, while the editor that is open now can still report where it is, so the next
  // window opens there.
  captureEditorPos();
  // The same fallback as select: with 3 sources, index 7 or -1 opens editor 0.
  const size_t chosen = index >= 0 && size_t(index) < bounds_.size() ? size_t(index) : 0;
  for (size_t i = 0; i < bounds_.size(); ++i)
    if (PluginEditor* editor = bounds_[i].instance->editor(); editor && i != chosen) editor->closeEditor();
  select(index);
  PluginEditor* editor = bounds_[chosen].instance->editor();
  if (!editor) return;
  if (hasEditorPos_) editor->setEditorTopLeft(editorX_, editorY_);
  editorIndex_ = int(chosen);
  // The weak flag lets a close that arrives after the session is gone return without touching it.
  editor->openEditor(title, [this, weak = std::weak_ptr<std::atomic<bool>>(alive_), chosen] {
    const std::shared_ptr<std::atomic<bool>> alive = weak.lock();
    if (!alive || !alive->load()) return;
    captureEditorPos();
    emit(Json{{"event", "editorClosed"}, {"index", double(chosen)}});
  });
}

void Session::closeEditor() {
  // Captured before closing, while the window can still report its position.
  captureEditorPos();
  for (Bound& bound : bounds_)
    if (PluginEditor* editor = bound.instance->editor()) editor->closeEditor();
  // -1 makes captureEditorPos do nothing until an editor is opened again.
  editorIndex_ = -1;
}

void Session::captureEditorPos() {
  // Read once, because another thread may change editorIndex_ between the check and the use.
  const int index = editorIndex_;
  if (index < 0 || size_t(index) >= bounds_.size()) return;
  PluginEditor* editor = bounds_[size_t(index)].instance->editor();
  int x = 0, y = 0;
  if (!editor || !editor->editorTopLeft(x, y)) return;
  // An unchanged position emits nothing, so repeated captures send no duplicate editorPlaced
  // events.
  if (hasEditorPos_ && x == editorX_ && y == editorY_) return;
  editorX_ = x;
  editorY_ = y;
  hasEditorPos_ = true;
  emit(Json{{"event", "editorPlaced"}, {"x", double(x)}, {"y", double(y)}});
}

}  // namespace lm
