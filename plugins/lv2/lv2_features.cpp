/*
 * Builds the option and feature arrays an LV2 instance is given, and implements the log and
 * state-path callbacks those features point at. The constructor fills options_ and features_ with
 * pointers into this object's own fields. It then builds two null-terminated lists of pointers to
 * those features: instantiate_ with every feature, and state_ without the three path features.
 * Since every list points back into this object, the object has to outlive each instance or state
 * call that uses them.
 */
#include "plugins/lv2/lv2_features.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/parameters/parameters.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "plugins/lv2/lv2_world.h"

namespace lm {
namespace {

char* copyOf(const std::string& text) { return strdup(text.c_str()); }

}  // namespace

Lv2Features::Lv2Features(double sampleRate, uint32_t maxBlockLength, Lv2ScratchFolder& scratchFolder,
                         Lv2Worker& worker)
    : sampleRate_(float(sampleRate)), maxBlockLength_(int32_t(maxBlockLength)), scratchFolder_(scratchFolder) {
  LV2_URID atomInt = lv2Urid(LV2_ATOM__Int);
  auto option = [](LV2_URID key, uint32_t size, LV2_URID type, const void* value) {
    return LV2_Options_Option{LV2_OPTIONS_INSTANCE, 0, key, size, type, value};
  };
  // Nominal block length points at the same maxBlockLength_ field as the maximum, so both report
  // the given maximum; the entry with key zero marks the end of the array.
  options_ = {option(lv2Urid(LV2_PARAMETERS__sampleRate), sizeof sampleRate_, lv2Urid(LV2_ATOM__Float), &sampleRate_),
              option(lv2Urid(LV2_BUF_SIZE__minBlockLength), sizeof(int32_t), atomInt, &minBlockLength_),
              option(lv2Urid(LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t), atomInt, &maxBlockLength_),
              option(lv2Urid(LV2_BUF_SIZE__nominalBlockLength), sizeof(int32_t), atomInt, &maxBlockLength_),
              LV2_Options_Option{LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
  features_ = {{LV2_URID__map, lv2UridMap()},
               {LV2_URID__unmap, lv2UridUnmap()},
               {LV2_OPTIONS__options, options_.data()},
               {LV2_BUF_SIZE__boundedBlockLength, nullptr},
               {LV2_WORKER__schedule, worker.schedule()},
               {LV2_LOG__log, &log_},
               {LV2_STATE__makePath, &makePath_},
               {LV2_STATE__mapPath, &mapPath_},
               {LV2_STATE__freePath, &freePath_}};
  for (const LV2_Feature& feature : features_) {
    instantiate_.push_back(&feature);
    // The path features are told apart by their data pointers, not by comparing URIs.
    bool pathFeature = feature.data == &makePath_ || feature.data == &mapPath_ || feature.data == &freePath_;
    if (!pathFeature) state_.push_back(&feature);
  }
  // LV2 feature arrays end with a null pointer.
  instantiate_.push_back(nullptr);
  state_.push_back(nullptr);
}

char* Lv2Features::makePath(LV2_State_Make_Path_Handle handle, const char* path) {
  auto* self = static_cast<Lv2Features*>(handle);
  std::string folder = self->scratchFolder_.make();
  // A folder the data folder could not take: the path leads nowhere anything can be written.
  std::filesystem::path full = std::filesystem::path(folder.empty() ? "/dev/null" : folder) / path;
  std::error_code error;
  // Failure is left in error and ignored, so the path is returned even when its folder could not
  // be made.
  std::filesystem::create_directories(full.parent_path(), error);  // the plugin may name subfolders
  // The copy comes from strdup, which is why freePath releases it with std::free.
  return copyOf(full.string());
}

// Outside a save, paths are kept as they are; lilv's own mapping takes over while it saves.
char* Lv2Features::abstractPath(LV2_State_Map_Path_Handle, const char* absolutePath) { return strdup(absolutePath); }

// The identity, matching abstractPath, so that mapping a path and mapping it back returns the same
// path.
char* Lv2Features::absolutePath(LV2_State_Map_Path_Handle, const char* abstractPath) { return strdup(abstractPath); }

void Lv2Features::freePath(LV2_State_Free_Path_Handle, char* path) { std::free(path); }

int Lv2Features::logPrintf(LV2_Log_Handle handle, LV2_URID type, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  int written = logVprintf(handle, type, format, arguments);
  va_end(arguments);
  return written;
}

// Plugins may log from their audio call: the line is formatted on the stack and written with
// one write, never through stdio's locks.
int Lv2Features::logVprintf(LV2_Log_Handle, LV2_URID, const char* format, va_list arguments) {
  char line[512] = "[lv2] ";
  int prefix = int(std::strlen(line));
  // vsnprintf returns the untruncated length, which can exceed the space left after the
  // six-character prefix.
  int length = std::vsnprintf(line + prefix, sizeof line - size_t(prefix), format, arguments);
  // A formatting error is returned as is, and nothing is written.
  if (length < 0) return length;
  // Clamps to the buffer: a 600-character message gives prefix plus length of 606, so 511 bytes
  // are written. No newline is added; the plugin's format has to supply one.
  size_t size = std::min(sizeof line - 1, size_t(prefix + length));
  return int(write(STDERR_FILENO, line, size));
}

}  // namespace lm
