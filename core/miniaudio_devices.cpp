/*
 * Sets up miniaudio for the output device: initAudioContext uses the null backend alone when
 * LM_AUDIO_NULL starts with '1' and miniaudio's own order otherwise, and findPlaybackDevice picks
 * a playback device by its exact name.
 */
#include "core/miniaudio_devices.h"

#include <cstdlib>

#include "core/sound_library_errors.h"

namespace lm {

bool nullAudioRequested() {
  const char* value = std::getenv("LM_AUDIO_NULL");
  return value && value[0] == '1';
}

ma_result initAudioContext(const ma_context_config& config, ma_context& context) {
  ma_backend nullOnly[] = {ma_backend_null};
  const bool useNull = nullAudioRequested();
  silenceSoundLibraryErrors();
  // A null backend list with a count of 0 lets miniaudio try its default order.
  return ma_context_init(useNull ? nullOnly : nullptr, useNull ? 1 : 0, &config, &context);
}

bool findPlaybackDevice(ma_context& context, const std::string& name, ma_device_id& id) {
  ma_device_info* devices = nullptr;
  ma_uint32 count = 0;
  if (name.empty() || ma_context_get_devices(&context, &devices, &count, nullptr, nullptr) != MA_SUCCESS)
    return false;
  for (ma_uint32 i = 0; i < count; ++i) {
    if (name == devices[i].name) {
      id = devices[i].id;
      return true;
    }
  }
  return false;
}

}  // namespace lm
