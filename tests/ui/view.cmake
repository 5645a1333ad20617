# The editor's view, controls and typefaces, without a display: layout and behaviour tables, the
# glyph coverage of every text, and drawing snapshots against the reference images in
# tests/ui/view/references (scripts/ui-references regenerates them on purpose). Every
# tests/ui/view/*.cpp belongs to this one executable, so a new view test needs no edit here.
if(TIDEWELL_PLUGIN)
  file(GLOB view_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/ui/view/*.cpp)
  tidewell_test(ui_view SOURCES ${view_test_sources} LIBS tidewell_plugin_code)
  target_compile_definitions(ui_view PRIVATE
    TIDEWELL_VIEW_REFERENCES="${CMAKE_CURRENT_SOURCE_DIR}/ui/view/references"
    TIDEWELL_FONT_CHARACTERS="${CMAKE_BINARY_DIR}/plugin/fonts/characters.txt")
  # With a display the editor is also shown in a window (the lenient X error handler is Xlib's).
  if(TARGET tidewell_xerrors)
    target_link_libraries(ui_view PRIVATE tidewell_xerrors)
    target_compile_definitions(ui_view PRIVATE TIDEWELL_VIEW_X11=1)
  endif()
endif()
