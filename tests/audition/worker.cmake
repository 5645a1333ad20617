# The audition worker and quantization.
tidewell_test(audition_quantize SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/audition/quantize_test.cpp)
tidewell_test(audition_worker SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/audition/worker_test.cpp)
tidewell_test(audition_worker_live SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/audition/worker_live_test.cpp)
tidewell_test(audition_worker_thread SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/audition/worker_thread_test.cpp
  LABELS concurrency)
