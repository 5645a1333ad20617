# The real binary's About and App Store panels: the built Tidewell.vst3 in a host window on Xvfb,
# real pointer events (xdotool), screenshots (import) against tests/ui/panel-references, and
# zbarimg on the screenshot's QR code; the host's window moved, unmapped and mapped by the X server
# (xdotool) and covered by a second X client (ImageMagick's display) with a panel open.
if(TARGET tidewell_vst3host AND TARGET Tidewell_VST3)
  add_executable(ui_panels_host_test ${CMAKE_CURRENT_SOURCE_DIR}/ui/PanelsHostTest.cpp)
  tidewell_warnings(${CMAKE_CURRENT_SOURCE_DIR}/ui/PanelsHostTest.cpp)
  target_include_directories(ui_panels_host_test PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(ui_panels_host_test PRIVATE tidewell_vst3host tidewell_info GTest::gtest GTest::gtest_main)
  add_dependencies(ui_panels_host_test Tidewell_VST3)
  target_compile_definitions(ui_panels_host_test PRIVATE
    TIDEWELL_BUILT_VST3="$<GENEX_EVAL:$<TARGET_PROPERTY:Tidewell_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>"
    TIDEWELL_PANEL_REFERENCES="${CMAKE_CURRENT_SOURCE_DIR}/ui/panel-references")
  add_test(NAME ui_panels_host
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/plugin/EditorTest.sh $<TARGET_FILE:ui_panels_host_test>)
  set_tests_properties(ui_panels_host PROPERTIES TIMEOUT 240 LABELS display)
endif()

# The About panel of the built Tidewell.lv2 in jalv.gtk3 (its window embeds the plug-in's) on Xvfb
# with a dummy JACK server of its own: real clicks, jalv's window moved and covered, the screen's
# pixels checked with ImageMagick.
if(TARGET Tidewell_LV2)
  add_test(NAME ui_panels_jalv
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/ui/PanelsJalvTest.sh
            "$<GENEX_EVAL:$<TARGET_PROPERTY:Tidewell_LV2,JUCE_PLUGIN_ARTEFACT_FILE>>" ${TIDEWELL_LV2_URI})
  set_tests_properties(ui_panels_jalv PROPERTIES TIMEOUT 120 LABELS display)
endif()
