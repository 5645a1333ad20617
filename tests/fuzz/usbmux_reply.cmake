tidewell_fuzzer(usbmux_reply_fuzzer SOURCES ${CMAKE_CURRENT_LIST_DIR}/UsbmuxReplyFuzzer.cpp)
