# The audition worker and quantization.
tidewell_test(audition_quantize SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/audition/QuantizeTest.cpp)
tidewell_test(audition_worker SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/audition/WorkerTest.cpp)
tidewell_test(audition_worker_live SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/audition/WorkerLiveTest.cpp LIBS tidewell_audition_support)
tidewell_test(audition_worker_thread SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/audition/WorkerThreadTest.cpp
  LIBS tidewell_audition_support LABELS concurrency)
# The engine's audio path with a codec on the DAW output (real worker thread and loops).
tidewell_test(audition_engine SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/audition/WorkerEngineTest.cpp
  LIBS tidewell_audition_support LABELS concurrency)
tidewell_test(audition_realtime_alloc SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/audition/WorkerAllocTest.cpp
  LIBS tidewell_audition_support tidewell_counting_allocator LABELS concurrency)
