# Helpers shared by the codec-audition tests and bench/audition (no GoogleTest in it). The
# benchmark includes this file itself when the tests are not built, hence the guard and the
# paths relative to this file.
if(NOT TARGET tidewell_audition_support)
  add_library(tidewell_audition_support STATIC ${CMAKE_CURRENT_LIST_DIR}/AuditionSupport.cpp)
  tidewell_warnings(${CMAKE_CURRENT_LIST_DIR}/AuditionSupport.cpp)
  target_include_directories(tidewell_audition_support PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(tidewell_audition_support PUBLIC tidewell_core)
endif()
