# The link to the phone: usbmux client, link thread, route and quality dialogue.
tidewell_test(usbmux_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/engine/UsbmuxTest.cpp
  LIBS tidewell_test_support)
