# The real binary: the built Tidewell.vst3, loaded through JUCE's VST3 hosting as a DAW loads it
# (tests/plugin/Host*.cpp), and tidewell-host, the README's main-job program, run on it.
if(TARGET tidewell_vst3host AND TARGET Tidewell_VST3)
  set(TIDEWELL_BUILT_VST3 "$<GENEX_EVAL:$<TARGET_PROPERTY:Tidewell_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>")

  tidewell_test(plugin_host_test
    SOURCES
      ${CMAKE_CURRENT_SOURCE_DIR}/plugin/HostFixture.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/plugin/HostIdentityTest.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/plugin/HostAudioTest.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/plugin/HostStateTest.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/plugin/HostRestoreTest.cpp
    LIBS tidewell_vst3host)
  # The bundle is built before the host that loads it; TIDEWELL_VST3 may name another at run time.
  add_dependencies(plugin_host_test Tidewell_VST3)
  target_compile_definitions(plugin_host_test PRIVATE TIDEWELL_BUILT_VST3="${TIDEWELL_BUILT_VST3}")

  add_test(NAME tidewell_host_cli
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/plugin/HostCliTest.sh $<TARGET_FILE:tidewell-host> ${TIDEWELL_BUILT_VST3}
            $<TARGET_FILE:companion-sim>)
  set_tests_properties(tidewell_host_cli PROPERTIES TIMEOUT 120)
endif()
