lm_add_bench(lv2_render "${CMAKE_CURRENT_SOURCE_DIR}/lv2_render.cpp")
