// Proves the miniaudio dependency: the null backend, which needs no sound card, opens a
// playback device and pulls audio from its data callback.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "miniaudio.h"

// Opens a stereo 32-bit float playback device at 48 kHz on a context limited to the null backend,
// so no sound card is needed. The data callback fills each buffer with silence and adds its frame
// count to an atomic reached through pUserData. After starting, the test polls every 10 ms, at
// most 200 times (about two seconds), until any frames arrive, then expects a nonzero count. The
// device is uninitialised before the context it was created from.
TEST(MiniaudioSmoke, NullBackendPlaysThroughTheDataCallback) {
  ma_backend backends[] = {ma_backend_null};
  ma_context context;
  ASSERT_EQ(ma_context_init(backends, 1, nullptr, &context), MA_SUCCESS);

  std::atomic<ma_uint32> framesPulled{0};
  ma_device_config config = ma_device_config_init(ma_device_type_playback);
  config.playback.format = ma_format_f32;
  config.playback.channels = 2;
  config.sampleRate = 48000;
  config.pUserData = &framesPulled;
  config.dataCallback = [](ma_device* device, void* output, const void*, ma_uint32 frames) {
    std::fill_n(static_cast<float*>(output), frames * 2, 0.0f);
    static_cast<std::atomic<ma_uint32>*>(device->pUserData)->fetch_add(frames);
  };
  ma_device device;
  ASSERT_EQ(ma_device_init(&context, &config, &device), MA_SUCCESS);
  ASSERT_EQ(ma_device_start(&device), MA_SUCCESS);
  for (int i = 0; i < 200 && framesPulled.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GT(framesPulled.load(), 0u);
  ma_device_uninit(&device);
  ma_context_uninit(&context);
}
