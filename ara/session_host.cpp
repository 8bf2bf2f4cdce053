// The host side of the ARA API: what the session answers when the plugin calls back.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "ara/session.h"

namespace lm {

namespace {

// Turns an opaque ARA host ref back into the host object it was made from. Every ref the session
// hands to the plugin is the address of one of its own objects, cast with reinterpret_cast, so the
// round trip gives back the same pointer.
template <typename T, typename Ref>
T* fromRef(Ref ref) {
  return reinterpret_cast<T*>(ref);
}

}  // namespace

// The plugin's ref owns this reader until destroyAudioReader deletes it. The reader keeps the
// source and whether the plugin asked for doubles, and readAudioSamples uses that flag to choose
// the buffer type. The trace prints 99 in place of an index when the ref is null.
ARA::ARAAudioReaderHostRef Session::createAudioReaderForSource(ARA::ARAAudioSourceHostRef sourceRef,
                                                               bool use64) noexcept {
  Source* source = fromRef<Source>(sourceRef);
  if (gTrace) std::fprintf(stderr, "[ara] createAudioReader source %u 64bit %d\n", source ? source->index : 99u, use64);
  return reinterpret_cast<ARA::ARAAudioReaderHostRef>(new AudioReader{source, use64});
}

bool Session::readAudioSamples(ARA::ARAAudioReaderHostRef readerRef, ARA::ARASamplePosition position,
                               ARA::ARASampleCount count, void* const buffers[]) noexcept {
  if (gTrace) std::fprintf(stderr, "[ara] readAudioSamples %lld +%lld\n", (long long)position, (long long)count);
  const AudioReader* reader = fromRef<AudioReader>(readerRef);
  // Only buffers[0] is used, because every audio source is declared with one channel. A null
  // reader, source or buffer returns false without touching memory.
  if (!reader || !reader->source || !buffers || !buffers[0]) return false;
  const uint32_t channel = reader->source->channel;
  // Every source reads through the session's one WavReader (reader_); the source only chooses
  // which channel of the file is read.
  const bool read = reader->use64 ? reader_->readChannel(channel, position, count, static_cast<double*>(buffers[0]))
                                  : reader_->readChannel(channel, position, count, static_cast<float*>(buffers[0]));
  if (!read) {
    // When a read fails, the buffer is zeroed so the plugin never sees stale memory. A negative
    // count clamps to zero bytes, and each sample takes 8 bytes as double or 4 as float, so 512
    // float samples clear 2048 bytes.
    const size_t bytes = size_t(std::max<ARA::ARASampleCount>(count, 0)) * (reader->use64 ? 8 : 4);
    std::memset(buffers[0], 0, bytes);
  }
  return read;
}

void Session::destroyAudioReader(ARA::ARAAudioReaderHostRef reader) noexcept { delete fromRef<AudioReader>(reader); }

ARA::ARASize Session::getArchiveSize(ARA::ARAArchiveReaderHostRef archive) noexcept {
  return fromRef<Archive>(archive)->data.size();
}

bool Session::readBytesFromArchive(ARA::ARAArchiveReaderHostRef archiveRef, ARA::ARASize position,
                                   ARA::ARASize length, ARA::ARAByte buffer[]) noexcept {
  const Archive* archive = fromRef<Archive>(archiveRef);
  // Position is checked first, and then length against what remains, so position + length is never
  // summed. With size 100, position 90 and length 20, the read fails because 20 > 10.
  if (position > archive->data.size() || length > archive->data.size() - position) return false;
  std::memcpy(buffer, archive->data.data() + position, length);
  return true;
}

bool Session::writeBytesToArchive(ARA::ARAArchiveWriterHostRef archiveRef, ARA::ARASize position, ARA::ARASize length,
                                  const ARA::ARAByte buffer[]) noexcept {
  Archive* archive = fromRef<Archive>(archiveRef);
  // A write that ends past the current size grows the archive to cover it; a write inside the
  // existing data overwrites it in place.
  if (archive->data.size() < position + length) archive->data.resize(position + length);
  std::memcpy(archive->data.data() + position, buffer, length);
  return true;
}

ARA::ARAPersistentID Session::getDocumentArchiveID(ARA::ARAArchiveReaderHostRef archive) noexcept {
  // The pointer belongs to the archive's string, so it is valid only while that archive lives and
  // its id is unchanged.
  return fromRef<Archive>(archive)->archiveId.c_str();
}

// Every content type is logged and refused, so the plugin never gets musical context content from
// the host.
bool Session::isMusicalContextContentAvailable(ARA::ARAMusicalContextHostRef, ARA::ARAContentType type) noexcept {
  if (gTrace) std::fprintf(stderr, "[ara] isMusicalContextContentAvailable %d\n", int(type));
  return false;
}

// As with musical contexts, any audio source content type is refused after the trace.
bool Session::isAudioSourceContentAvailable(ARA::ARAAudioSourceHostRef, ARA::ARAContentType type) noexcept {
  if (gTrace) std::fprintf(stderr, "[ara] isAudioSourceContentAvailable %d\n", int(type));
  return false;
}

void Session::notifyAudioSourceAnalysisProgress(ARA::ARAAudioSourceHostRef sourceRef, ARA::ARAAnalysisProgressState state,
                                                float value) noexcept {
  // Any state other than started or completed is reported as "updated".
  const char* name = state == ARA::kARAAnalysisProgressStarted     ? "started"
                     : state == ARA::kARAAnalysisProgressCompleted ? "completed"
                                                                   : "updated";
  if (gTrace) std::fprintf(stderr, "[ara] analysis %s %.2f\n", name, double(value));
  const Source* source = fromRef<Source>(sourceRef);
  // A null source ref is reported as index 0. Each progress call sends one araAnalysis event.
  emit(Json{{"event", "araAnalysis"},
            {"index", double(source ? source->index : 0)},
            {"state", name},
            {"value", double(value)}});
}

void Session::notifyDocumentDataChanged() noexcept {
  if (gTrace) std::fprintf(stderr, "[ara] notifyDocumentDataChanged\n");
  documentChanged();
}

void Session::requestStartPlayback() noexcept {
  if (gTrace) std::fprintf(stderr, "[ara] requestStartPlayback\n");
  play();
}

void Session::requestSetPlaybackPosition(ARA::ARATimePosition seconds) noexcept {
  // Converts seconds to a frame by rounding at the file's rate, then clamps the frame to
  // 0..frames_. For example, 1.5 s at 48000 Hz becomes frame 72000. transportDirty_ makes the tick
  // thread report the new position even while stopped.
  const int64_t frame = std::llround(seconds * sampleRate_);
  position_ = std::clamp<int64_t>(frame, 0, frames_);
  transportDirty_ = true;
}

}  // namespace lm
