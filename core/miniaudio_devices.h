#pragma once
// What the output device (core/output_device.h) opens its context and chooses its device with:
// the backends to try and the choice of a playback device by name. miniaudio's implementation
// is compiled once, in the lmminiaudio library (core/miniaudio.cpp).

#include <string>

#include "miniaudio.h"

namespace lm {

// [any thread] True when LM_AUDIO_NULL starts with '1': only the null backend is used, so
// tests run without a sound server.
bool nullAudioRequested();

// [any thread] ma_context_init with miniaudio's backend order, or the null backend alone when
// nullAudioRequested(); the sound libraries' own error printing is silenced first.
ma_result initAudioContext(const ma_context_config& config, ma_context& context);

// [the context's owner] The id of the playback device named exactly `name`; false for "" or
// no match (the caller then opens the default).
bool findPlaybackDevice(ma_context& context, const std::string& name, ma_device_id& id);

}  // namespace lm
