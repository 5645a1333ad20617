# The real binary's editor: the built Tidewell.vst3 opened in a host window on Xvfb, clicked with
# real X pointer events (xdotool) and photographed (ImageMagick's import).
if(TARGET tidewell_vst3host AND TARGET Tidewell_VST3)
  add_executable(plugin_editor_test ${CMAKE_CURRENT_SOURCE_DIR}/plugin/EditorHostTest.cpp)
  tidewell_warnings(${CMAKE_CURRENT_SOURCE_DIR}/plugin/EditorHostTest.cpp)
  target_include_directories(plugin_editor_test PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(plugin_editor_test PRIVATE tidewell_vst3host tidewell_core GTest::gtest GTest::gtest_main)
  add_dependencies(plugin_editor_test Tidewell_VST3)
  target_compile_definitions(plugin_editor_test PRIVATE
    TIDEWELL_BUILT_VST3="$<GENEX_EVAL:$<TARGET_PROPERTY:Tidewell_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>")
  # One CTest test: the whole program on one display.
  add_test(NAME plugin_editor COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/plugin/EditorTest.sh $<TARGET_FILE:plugin_editor_test>)
  set_tests_properties(plugin_editor PROPERTIES TIMEOUT 240 LABELS display)
endif()

# The LV2 editor in jalv.gtk3 on a dummy JACK server: Space after clicks outside the delay field
# leaves "delay" as it was (jalv --dump shows every value the plug-in reports).
if(TARGET Tidewell_LV2)
  add_test(NAME plugin_editor_jalv
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/support/WithXvfb.sh
            bash ${CMAKE_CURRENT_SOURCE_DIR}/plugin/EditorJalvTest.sh
            "$<GENEX_EVAL:$<TARGET_PROPERTY:Tidewell_LV2,JUCE_PLUGIN_ARTEFACT_FILE>>")
  set_tests_properties(plugin_editor_jalv PROPERTIES TIMEOUT 120 LABELS display)
endif()
