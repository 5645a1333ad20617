# In-process tests of the processor and the transport observer, linked against the plug-in's
# own shared-code library (the objects the VST3 bundle is made of).
tidewell_test(processor_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/plugin/ProcessorTest.cpp
  LIBS tidewell_plugin_code)
tidewell_test(musical_position_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/plugin/MusicalPositionTest.cpp
  LIBS tidewell_plugin_code)
tidewell_test(realtime_alloc_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/plugin/RealtimeAllocTest.cpp
  LIBS tidewell_plugin_code tidewell_counting_allocator
  LABELS concurrency)
