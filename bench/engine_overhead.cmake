lm_add_bench(engine_overhead "${CMAKE_CURRENT_SOURCE_DIR}/engine_overhead.cpp")
# The stand-in plugin's loop starts on a cache line wherever the linker puts it: a loop that
# straddles two lines ran 15-30% slower, which swamped the engine's own cost in the figure.
target_compile_options(engine_overhead PRIVATE -falign-loops=64)
