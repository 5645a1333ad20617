# Every thread of a playing instance at once, with the editor in a window on a private Xvfb
# display: what .ci/run runs under ThreadSanitizer for the editor against the audio, link and
# worker threads.
if(TIDEWELL_PLUGIN)
  find_package(X11 REQUIRED)
  tidewell_test(ui_editor_threads
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ui/EditorThreadsTest.cpp
    LIBS tidewell_plugin_code tidewell_test_support X11::X11
    LABELS concurrency)
endif()
