# The audition at the host's block sizes: the delay rules with a scripted worker, the table of
# families, rates and block sizes through the engine and the real worker (long: not run under
# ThreadSanitizer), and single odd blocks (longer than the ring, bad samples) with the real worker.
tidewell_test(audition_host_block SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/audition/AuditionHostBlockTest.cpp)
tidewell_test(audition_blocks SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/audition/AuditionBlockTest.cpp
  LIBS tidewell_audition_support)
tidewell_test(audition_odd_blocks SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/audition/AuditionOddBlockTest.cpp
  LIBS tidewell_audition_support LABELS concurrency)
tidewell_test(audition_failure_window SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/audition/AuditionFailureWindowTest.cpp
  LABELS concurrency)
# The same through the processor a host loads: prepared with one largest block, played in another.
if(TARGET tidewell_plugin_code)
  tidewell_test(audition_announced_block SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/audition/AuditionAnnouncedBlockTest.cpp
    LIBS tidewell_plugin_code tidewell_audition_support)
endif()
