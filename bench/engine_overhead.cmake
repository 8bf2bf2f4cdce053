lm_add_bench(engine_overhead "${CMAKE_CURRENT_SOURCE_DIR}/engine_overhead.cpp")
