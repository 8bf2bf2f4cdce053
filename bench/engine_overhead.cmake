add_library(engine_overhead_main OBJECT "${CMAKE_CURRENT_SOURCE_DIR}/engine_overhead.cpp")
target_link_libraries(engine_overhead_main PRIVATE lmengine benchmark::benchmark)
# The stand-in plugin's loop starts on a cache line wherever the linker puts it: a loop that
# straddles two lines ran 15-30% slower, which swamped the engine's own cost in the figure.
target_compile_options(engine_overhead_main PRIVATE -Wall -Wextra -falign-loops=64)

# engine_overhead, and the same program with the library code (the engine) moved by 64 to 448
# bytes against the stand-in plugin: scripts/engine-overhead runs them all.
lm_add_bench(engine_overhead $<TARGET_OBJECTS:engine_overhead_main>)
foreach(shift 64 128 192 256 320 384 448)
  add_library(code_shift${shift} OBJECT "${CMAKE_CURRENT_SOURCE_DIR}/code_shift.cpp")
  target_compile_definitions(code_shift${shift} PRIVATE LM_CODE_SHIFT=${shift})
  lm_add_bench(engine_overhead_shift${shift} $<TARGET_OBJECTS:engine_overhead_main>
               $<TARGET_OBJECTS:code_shift${shift}>)
endforeach()
