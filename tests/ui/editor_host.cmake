# The real binary's quality menus and displays: the built Tidewell.vst3 in a host window on Xvfb,
# real pointer events (xdotool), screenshots (import) against tests/ui/host-references.
if(TARGET tidewell_vst3host AND TARGET Tidewell_VST3)
  add_executable(ui_editor_menus_test ${CMAKE_CURRENT_SOURCE_DIR}/ui/EditorMenuHostTest.cpp)
  tidewell_warnings(${CMAKE_CURRENT_SOURCE_DIR}/ui/EditorMenuHostTest.cpp)
  target_include_directories(ui_editor_menus_test PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(ui_editor_menus_test PRIVATE tidewell_vst3host tidewell_core GTest::gtest GTest::gtest_main)
  add_dependencies(ui_editor_menus_test Tidewell_VST3 companion-sim)
  target_compile_definitions(ui_editor_menus_test PRIVATE
    TIDEWELL_BUILT_VST3="$<GENEX_EVAL:$<TARGET_PROPERTY:Tidewell_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>"
    TIDEWELL_HOST_REFERENCES="${CMAKE_CURRENT_SOURCE_DIR}/ui/host-references"
    TIDEWELL_COMPANION_SIM="$<TARGET_FILE:companion-sim>")
  add_test(NAME ui_editor_menus
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/plugin/EditorTest.sh $<TARGET_FILE:ui_editor_menus_test>)
  set_tests_properties(ui_editor_menus PROPERTIES TIMEOUT 240 LABELS display)
endif()
