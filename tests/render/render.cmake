# The file renderer (tools/render), through its code library and as the program.
tidewell_test(render_tool SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/render/RenderTest.cpp
  LIBS tidewell_render_code tidewell_audition_support LABELS concurrency)
target_compile_definitions(render_tool PRIVATE TIDEWELL_RENDER_TOOL="$<TARGET_FILE:tidewell-render>")
add_dependencies(render_tool tidewell-render)
# The program as a person runs it: input kinds, bad inputs, safe writes, true peak, differences.
# Under a sanitizer the peak memory says nothing about the program: that check is left out.
add_test(NAME render_program COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/render/ToolTest.py $<TARGET_FILE:tidewell-render>
  "${TIDEWELL_SANITIZE}")
set_tests_properties(render_program PROPERTIES TIMEOUT 300)
# The --report page against the JSON of the same run.
add_test(NAME render_report COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/render/ReportTest.py $<TARGET_FILE:tidewell-render>)
set_tests_properties(render_report PROPERTIES TIMEOUT 120)
