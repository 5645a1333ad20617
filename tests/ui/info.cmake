# The update display and the panels on views in windows, on a private Xvfb display.
if(TIDEWELL_PLUGIN)
  find_package(X11 REQUIRED)
  tidewell_test(ui_panels
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ui/PanelsTest.cpp
    LIBS tidewell_plugin_code tidewell_info X11::X11)
  tidewell_test(ui_update_display
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ui/UpdateDisplayTest.cpp ${CMAKE_CURRENT_SOURCE_DIR}/support/TlsServer.cpp
    LIBS tidewell_plugin_code tidewell_info X11::X11 OpenSSL::SSL OpenSSL::Crypto)
endif()
