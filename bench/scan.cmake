lm_add_bench(scan_bench "${CMAKE_CURRENT_SOURCE_DIR}/scan_bench.cpp")
