# The status and quality displays, the menus as a view builds them, and the display language:
# views bound to real processors, without a display.
if(TIDEWELL_PLUGIN)
  tidewell_test(ui_status_display
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ui/StatusDisplayTest.cpp
    LIBS tidewell_plugin_code)
endif()
if(TIDEWELL_PLUGIN)
  tidewell_test(ui_quality_display
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ui/QualityDisplayTest.cpp
    LIBS tidewell_plugin_code)
endif()
