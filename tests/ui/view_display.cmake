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
if(TIDEWELL_PLUGIN)
  # The idle display update's heap and repaint count. Sanitizer runtimes own the allocation
  # entry points, so those builds only count repaints.
  if(TIDEWELL_SANITIZE STREQUAL "")
    set(malloc_count ${CMAKE_CURRENT_SOURCE_DIR}/ui/MallocCount.cpp)
  else()
    set(malloc_count ${CMAKE_CURRENT_SOURCE_DIR}/ui/MallocCountOff.cpp)
  endif()
  tidewell_test(ui_refresh_cost
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ui/RefreshCostTest.cpp ${malloc_count}
    LIBS tidewell_plugin_code)
endif()
if(TIDEWELL_PLUGIN)
  # The display language, across views and across processes (language_peer is the other host).
  add_executable(language_peer ${CMAKE_CURRENT_SOURCE_DIR}/ui/LanguagePeer.cpp)
  tidewell_warnings(${CMAKE_CURRENT_SOURCE_DIR}/ui/LanguagePeer.cpp)
  target_link_libraries(language_peer PRIVATE tidewell_plugin_code)
  tidewell_test(ui_language
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ui/LanguageTest.cpp
    LIBS tidewell_plugin_code)
  target_compile_definitions(ui_language PRIVATE TIDEWELL_LANGUAGE_PEER="$<TARGET_FILE:language_peer>")
  add_dependencies(ui_language language_peer)
endif()
if(TIDEWELL_PLUGIN)
  # The editor end to end through the engine, the fake usbmux daemon and the app peer.
  tidewell_test(ui_editor_link
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ui/EditorLinkTest.cpp
    LIBS tidewell_plugin_code tidewell_test_support)
endif()
