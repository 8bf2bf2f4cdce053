lm_add_bench(scan_bench "${CMAKE_CURRENT_SOURCE_DIR}/scan_bench.cpp")
# The LV2 set against the VST 3 set, in process.
target_link_libraries(scan_bench PRIVATE lmscan)
