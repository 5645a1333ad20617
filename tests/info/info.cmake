# The App Store QR code: the generated table, its pixels and a real decoder (zbarimg), and the
# build-time generator's limits.
if(TARGET tidewell_info)
  tidewell_test(ui_appqr SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/info/AppQRTest.cpp LIBS tidewell_info)
  target_compile_definitions(ui_appqr PRIVATE TIDEWELL_APPQR_GEN="$<TARGET_FILE:appqr_gen>")
  add_dependencies(ui_appqr appqr_gen)
endif()

# The texts and rules of the update display and the About panel, and the bundle lookup.
if(TARGET tidewell_info)
  tidewell_test(ui_info_text SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/info/InfoTextTest.cpp LIBS tidewell_info)
  tidewell_test(ui_bundle SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/info/BundleTest.cpp LIBS tidewell_info)
  if(TARGET Tidewell_VST3)
    add_dependencies(ui_bundle Tidewell_VST3)
    target_compile_definitions(ui_bundle PRIVATE
      TIDEWELL_BUILT_VST3="$<GENEX_EVAL:$<TARGET_PROPERTY:Tidewell_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>")
  endif()
  if(TARGET Tidewell_LV2)
    add_dependencies(ui_bundle Tidewell_LV2)
    target_compile_definitions(ui_bundle PRIVATE
      TIDEWELL_BUILT_LV2="$<GENEX_EVAL:$<TARGET_PROPERTY:Tidewell_LV2,JUCE_PLUGIN_ARTEFACT_FILE>>")
  endif()
endif()

