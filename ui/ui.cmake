# The editor's sources and typefaces, compiled into the plug-in's shared code (included from
# plugin/CMakeLists.txt). Every ui/, ui/controls/ and ui/info/ source is taken.
file(GLOB TIDEWELL_UI_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/ui/*.cpp
  ${CMAKE_SOURCE_DIR}/ui/controls/*.cpp
  ${CMAKE_SOURCE_DIR}/ui/info/*.cpp)
target_sources(Tidewell PRIVATE ${TIDEWELL_UI_SOURCES})
tidewell_warnings(${TIDEWELL_UI_SOURCES})

# The typefaces: one per weight, subset to the characters of the UI's texts (the string literals
# of ui/, of the panels' texts in info/ and of the catalogue), so a new text is covered by the next build. Made from Debian's
# fonts-mplus and fonts-vlgothic with fontTools (ui/fonts/build_fonts.py states the licences).
find_program(TIDEWELL_PYFTSUBSET pyftsubset REQUIRED)
find_program(TIDEWELL_FONT_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
set(TIDEWELL_MPLUS_DIR "/usr/share/fonts/opentype/mplus" CACHE PATH "M+ 1 fonts (Debian fonts-mplus)")
set(TIDEWELL_VLPGOTHIC "/usr/share/fonts/truetype/vlgothic/VL-PGothic-Regular.ttf" CACHE FILEPATH "VL PGothic (Debian fonts-vlgothic)")
foreach(font "${TIDEWELL_MPLUS_DIR}/Mplus1-Medium.otf" "${TIDEWELL_VLPGOTHIC}")
  if(NOT EXISTS "${font}")
    message(FATAL_ERROR "${font} not found: run scripts/bootstrap")
  endif()
endforeach()
file(GLOB_RECURSE TIDEWELL_UI_TEXT_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/ui/*.cpp ${CMAKE_SOURCE_DIR}/ui/*.h
  ${CMAKE_SOURCE_DIR}/info/*.cpp ${CMAKE_SOURCE_DIR}/info/*.h)
list(APPEND TIDEWELL_UI_TEXT_SOURCES ${CMAKE_SOURCE_DIR}/audition/Catalogue.cpp)
set(fonts_dir "${CMAKE_CURRENT_BINARY_DIR}/fonts")
set(TIDEWELL_FONT_FILES
  ${fonts_dir}/Tidewell-Regular.otf ${fonts_dir}/Tidewell-Medium.otf
  ${fonts_dir}/Tidewell-SemiBold.otf ${fonts_dir}/Tidewell-Bold.otf)
set(build_fonts ${TIDEWELL_FONT_PYTHON} ${CMAKE_SOURCE_DIR}/ui/fonts/build_fonts.py
  ${fonts_dir} ${TIDEWELL_MPLUS_DIR} ${TIDEWELL_VLPGOTHIC} ${TIDEWELL_UI_TEXT_SOURCES})
# juce_add_binary_data wants its files at configure time: make them once now, and again whenever
# a text changes.
if(NOT EXISTS "${fonts_dir}/Tidewell-Bold.otf")
  execute_process(COMMAND ${build_fonts} RESULT_VARIABLE fonts_result OUTPUT_QUIET ERROR_VARIABLE fonts_error)
  if(NOT fonts_result EQUAL 0)
    message(FATAL_ERROR "Building the editor's typefaces failed: ${fonts_error}")
  endif()
endif()
# juce_add_binary_data re-encodes its files when its input list changes; the font step rewrites
# that list, so a changed text reaches the plug-in.
set(fonts_list "${CMAKE_CURRENT_BINARY_DIR}/juce_binarydata_tidewell_fonts/JuceLibraryCode/input_file_list")
add_custom_command(
  OUTPUT ${TIDEWELL_FONT_FILES} ${fonts_dir}/characters.txt ${fonts_list}
  COMMAND ${TIDEWELL_FONT_PYTHON} ${CMAKE_SOURCE_DIR}/ui/fonts/build_fonts.py --list ${fonts_list}
          ${fonts_dir} ${TIDEWELL_MPLUS_DIR} ${TIDEWELL_VLPGOTHIC} ${TIDEWELL_UI_TEXT_SOURCES}
  DEPENDS ${CMAKE_SOURCE_DIR}/ui/fonts/build_fonts.py ${TIDEWELL_UI_TEXT_SOURCES}
  COMMENT "Building the editor's typefaces"
  VERBATIM)
juce_add_binary_data(tidewell_fonts NAMESPACE TidewellFonts HEADER_NAME TidewellFonts.h SOURCES ${TIDEWELL_FONT_FILES})
target_link_libraries(Tidewell PRIVATE tidewell_fonts)
