# The audio output server: its callback against the period, and how soon a stream starts.
lm_add_bench(audio_callback "${CMAKE_CURRENT_SOURCE_DIR}/audio_callback.cpp")
target_link_libraries(audio_callback PRIVATE lmaudio)
lm_add_bench(audio_start "${CMAKE_CURRENT_SOURCE_DIR}/audio_start.cpp")
target_link_libraries(audio_start PRIVATE lmaudio)
