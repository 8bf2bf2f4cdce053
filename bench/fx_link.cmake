# The FX link: a block's round trip against a process that only answers, and
# blocks per second through the link against the pipe; and a soak at 64-frame periods.
add_executable(fx_echo "${CMAKE_CURRENT_SOURCE_DIR}/fx_echo.cpp")
target_compile_options(fx_echo PRIVATE -Wall -Wextra)
target_link_libraries(fx_echo PRIVATE lmlink)
set(LM_BENCH_GAIN_PLUGIN_ID "vst3:${LM_TEST_VST3_DIR}/LmTestEffects.vst3|4C4D54450000000000000000000000A4")

lm_add_bench(fx_link "${CMAKE_CURRENT_SOURCE_DIR}/fx_link.cpp")
target_link_libraries(fx_link PRIVATE lmlink)
target_compile_definitions(fx_link PRIVATE LM_FX_ECHO="$<TARGET_FILE:fx_echo>" LM_GAIN_PLUGIN_ID="${LM_BENCH_GAIN_PLUGIN_ID}")
add_dependencies(fx_link fx_echo)

add_executable(fx_link_soak "${CMAKE_CURRENT_SOURCE_DIR}/fx_link_soak.cpp")
target_compile_options(fx_link_soak PRIVATE -Wall -Wextra)
target_link_libraries(fx_link_soak PRIVATE lmaudio lmlink lmclient)
target_compile_definitions(fx_link_soak PRIVATE LM_HOST_BINARY="$<TARGET_FILE:lm-plugin-host>"
  LM_GAIN_PLUGIN_ID="${LM_BENCH_GAIN_PLUGIN_ID}")
add_dependencies(fx_link_soak lm-plugin-host)

if(TARGET LmTestEffects)
  add_dependencies(fx_link LmTestEffects)
  add_dependencies(fx_link_soak LmTestEffects)
endif()
