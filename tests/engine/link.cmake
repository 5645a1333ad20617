# The link to the phone: usbmux client, link thread, route and quality dialogue.
tidewell_test(usbmux_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/engine/UsbmuxTest.cpp
  LIBS tidewell_test_support)
tidewell_test(link_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/engine/LinkTest.cpp
  LIBS tidewell_test_support
  LABELS concurrency)
tidewell_test(route_control_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/engine/RouteControlTest.cpp
  LIBS tidewell_test_support
  LABELS concurrency)
