# The display update and the menus (included from bench/ui/CMakeLists.txt): one idle tick, a tick
# that changes the status line, and building the largest codec menu, with heap calls and repaint
# requests counted per tick.
if(TIDEWELL_PLUGIN)
  if(TIDEWELL_SANITIZE STREQUAL "")
    set(malloc_count ${CMAKE_SOURCE_DIR}/tests/ui/MallocCount.cpp)
  else()
    set(malloc_count ${CMAKE_SOURCE_DIR}/tests/ui/MallocCountOff.cpp)
  endif()
  tidewell_bench(display_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/DisplayBench.cpp ${malloc_count}
    LIBS tidewell_plugin_code)
  target_include_directories(display_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/tests/ui)
endif()
