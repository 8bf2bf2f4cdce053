#pragma once
// The host features one LV2 instance is given: the URID map and unmap, options (sample rate and
// block lengths), the worker's schedule, a log, the state extension's path functions, and the
// promise of bounded block lengths. The object owns everything the features point at, so it
// must outlive the instance.

#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>

#include <cstdint>
#include <string>
#include <vector>

#include "plugins/lv2/lv2_files.h"
#include "plugins/lv2/lv2_worker.h"

namespace lm {

class Lv2Features {
 public:
  // `scratchFolder`: where files the plugin makes while it runs go (lv2_files.h).
  Lv2Features(double sampleRate, uint32_t maxBlockLength, Lv2ScratchFolder& scratchFolder, Lv2Worker& worker);
  Lv2Features(const Lv2Features&) = delete;
  Lv2Features& operator=(const Lv2Features&) = delete;

  // For instantiate: every feature.
  const LV2_Feature* const* forInstantiate() const { return instantiate_.data(); }
  // For lilv's state save and restore, which add path mapping of their own: everything but it.
  const LV2_Feature* const* forState() const { return state_.data(); }

 private:
  static char* makePath(LV2_State_Make_Path_Handle handle, const char* path);
  static char* abstractPath(LV2_State_Map_Path_Handle handle, const char* absolutePath);
  static char* absolutePath(LV2_State_Map_Path_Handle handle, const char* abstractPath);
  static void freePath(LV2_State_Free_Path_Handle handle, char* path);
  static int logPrintf(LV2_Log_Handle handle, LV2_URID type, const char* format, ...);
  static int logVprintf(LV2_Log_Handle handle, LV2_URID type, const char* format, va_list arguments);

  float sampleRate_;
  int32_t minBlockLength_ = 1;
  int32_t maxBlockLength_;
  Lv2ScratchFolder& scratchFolder_;
  std::vector<LV2_Options_Option> options_;
  LV2_Log_Log log_{this, logPrintf, logVprintf};
  LV2_State_Make_Path makePath_{this, makePath};
  LV2_State_Map_Path mapPath_{this, abstractPath, absolutePath};
  LV2_State_Free_Path freePath_{this, freePath};
  std::vector<LV2_Feature> features_;
  std::vector<const LV2_Feature*> instantiate_;
  std::vector<const LV2_Feature*> state_;
};

}  // namespace lm
