# The App Store QR code: the generated table, its pixels and a real decoder (zbarimg), and the
# build-time generator's limits.
if(TARGET tidewell_appqr)
  tidewell_test(ui_appqr SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ui/AppQRTest.cpp LIBS tidewell_appqr)
  target_compile_definitions(ui_appqr PRIVATE TIDEWELL_APPQR_GEN="$<TARGET_FILE:appqr_gen>")
  add_dependencies(ui_appqr appqr_gen)
endif()
