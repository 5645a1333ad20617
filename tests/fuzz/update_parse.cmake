tidewell_fuzzer(update_parse_fuzzer SOURCES ${CMAKE_CURRENT_LIST_DIR}/UpdateParseFuzzer.cpp)
