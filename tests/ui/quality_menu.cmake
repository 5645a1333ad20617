# The quality menus' structure, built without a display.
if(TIDEWELL_PLUGIN)
  tidewell_test(ui_quality_menu
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ui/QualityMenuTest.cpp
    LIBS tidewell_plugin_code)
endif()
