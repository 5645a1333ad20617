# The codec audition in real hosts: audition-host-latency measures how late Tidewell.vst3 (JUCE's
# VST3 hosting) and Tidewell.lv2 (lilv) play a take with a codec chosen by the companion-app
# simulator, and ArdourSessionCodecTest.sh compares that with Ardour's headless session tool,
# whose LV2 host announces 8192 frames and plays 1024.
if(TARGET tidewell_vst3host AND TARGET tidewell_lv2host AND TARGET Tidewell_VST3 AND TARGET Tidewell_LV2)
  add_executable(audition-host-latency ${CMAKE_CURRENT_SOURCE_DIR}/audition/AuditionHostLatency.cpp)
  tidewell_warnings(${CMAKE_CURRENT_SOURCE_DIR}/audition/AuditionHostLatency.cpp)
  target_link_libraries(audition-host-latency PRIVATE tidewell_vst3host tidewell_lv2host tidewell_audition_support)
  add_dependencies(audition-host-latency Tidewell_VST3 Tidewell_LV2)

  # Real time on Ardour's dummy engine: run alone, so that other tests do not starve it.
  add_test(NAME audition_ardour_codec
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/plugin/ArdourSessionCodecTest.sh
            "$<GENEX_EVAL:$<TARGET_PROPERTY:Tidewell_LV2,JUCE_PLUGIN_ARTEFACT_FILE>>" ${TIDEWELL_LV2_URI}
            "$<GENEX_EVAL:$<TARGET_PROPERTY:Tidewell_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>"
            $<TARGET_FILE:tidewell-lv2host> $<TARGET_FILE:companion-sim> $<TARGET_FILE:audition-host-latency>)
  set_tests_properties(audition_ardour_codec PROPERTIES TIMEOUT 400 RUN_SERIAL TRUE)
endif()
