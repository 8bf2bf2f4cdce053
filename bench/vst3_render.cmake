lm_add_bench(vst3_render "${CMAKE_CURRENT_SOURCE_DIR}/vst3_render.cpp")
