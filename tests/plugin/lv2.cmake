# The built Tidewell.lv2 through lilv (tests/plugin/LV2HostTest.cpp); what lv2ls and lv2info show
# of it; its editor in jalv.gtk3; and a real host, Ardour's headless Lua session tool, running
# audio through it.
if(TARGET tidewell_lv2host AND TARGET Tidewell_LV2)
  set(TIDEWELL_BUILT_LV2 "$<GENEX_EVAL:$<TARGET_PROPERTY:Tidewell_LV2,JUCE_PLUGIN_ARTEFACT_FILE>>")
  tidewell_test(plugin_lv2_test
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/plugin/LV2HostTest.cpp
    LIBS tidewell_lv2host)
  add_dependencies(plugin_lv2_test Tidewell_LV2)
  target_compile_definitions(plugin_lv2_test PRIVATE
    TIDEWELL_BUILT_LV2="${TIDEWELL_BUILT_LV2}" TIDEWELL_LV2_URI="${TIDEWELL_LV2_URI}")

  add_test(NAME plugin_lv2_tools
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/plugin/LV2ToolsTest.sh ${TIDEWELL_BUILT_LV2} ${TIDEWELL_LV2_URI})
  set_tests_properties(plugin_lv2_tools PROPERTIES TIMEOUT 60)

  # jalv.gtk3 on a display and a dummy JACK server of its own, clicked and typed into.
  add_test(NAME plugin_lv2_jalv
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/plugin/LV2JalvTest.sh ${TIDEWELL_BUILT_LV2} ${TIDEWELL_LV2_URI})
  set_tests_properties(plugin_lv2_jalv PROPERTIES TIMEOUT 180 LABELS display)

  # Real time on Ardour's dummy engine: run alone, so that other tests do not starve it.
  add_test(NAME plugin_lv2_ardour
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/plugin/ArdourSessionTest.sh ${TIDEWELL_BUILT_LV2} ${TIDEWELL_LV2_URI}
            $<TARGET_FILE:tidewell-lv2host>)
  set_tests_properties(plugin_lv2_ardour PROPERTIES TIMEOUT 400 RUN_SERIAL TRUE)

endif()
