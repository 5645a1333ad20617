tidewell_fuzzer(upstream_word_fuzzer SOURCES ${CMAKE_CURRENT_LIST_DIR}/UpstreamWordFuzzer.cpp)
