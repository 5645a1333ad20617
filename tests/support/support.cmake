# Fixtures for tests, benchmarks and tools that need the link's peers: a fake usbmux daemon,
# the companion app's side of the protocol, and a runner for the real usbmux daemon.
set(TIDEWELL_TEST_SUPPORT_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/support/Sockets.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/support/FakeUsbmuxd.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/support/AppPeer.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/support/RealUsbmuxd.cpp)
add_library(tidewell_test_support STATIC ${TIDEWELL_TEST_SUPPORT_SOURCES})
tidewell_warnings(${TIDEWELL_TEST_SUPPORT_SOURCES})
target_include_directories(tidewell_test_support PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(tidewell_test_support PUBLIC tidewell_core Threads::Threads)
