# The Standalone program on Xvfb with no audio device: its settings and every way of quitting
# it (tests/plugin/StandaloneTest.sh), with a window manager's close request of its own.
if(TARGET Tidewell_Standalone)
  find_package(X11 REQUIRED)
  add_executable(standalone_wm_close ${CMAKE_CURRENT_SOURCE_DIR}/plugin/StandaloneWmClose.c)
  target_link_libraries(standalone_wm_close PRIVATE X11::X11)
  add_test(NAME plugin_standalone
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/plugin/StandaloneTest.sh $<TARGET_FILE:Tidewell_Standalone>
            $<TARGET_FILE:standalone_wm_close>)
  set_tests_properties(plugin_standalone PROPERTIES TIMEOUT 300 LABELS display)
  # Its choice of ALSA or JACK, with a JACK server of its own (tests/plugin/StandaloneJackTest.sh).
  add_test(NAME plugin_standalone_jack
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/plugin/StandaloneJackTest.sh $<TARGET_FILE:Tidewell_Standalone>)
  set_tests_properties(plugin_standalone_jack PROPERTIES TIMEOUT 180 LABELS display)
endif()

# The About panel of a program that states its release (tests/plugin/StandaloneAboutTest.cpp).
if(TIDEWELL_PLUGIN)
  find_package(X11 REQUIRED)
  tidewell_test(plugin_standalone_about
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/plugin/StandaloneAboutTest.cpp
    LIBS tidewell_plugin_code tidewell_info X11::X11)
endif()

# `cmake --install` of this build (tests/plugin/InstallTest.sh), into private folders.
if(TARGET Tidewell_Standalone AND TARGET Tidewell_LV2 AND TARGET Tidewell_VST3)
  add_test(NAME plugin_install
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/plugin/InstallTest.sh ${CMAKE_BINARY_DIR}
            "$<GENEX_EVAL:$<TARGET_PROPERTY:Tidewell_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>"
            "$<GENEX_EVAL:$<TARGET_PROPERTY:Tidewell_LV2,JUCE_PLUGIN_ARTEFACT_FILE>>"
            $<TARGET_FILE:Tidewell_Standalone>)
  set_tests_properties(plugin_install PROPERTIES TIMEOUT 120)
endif()
