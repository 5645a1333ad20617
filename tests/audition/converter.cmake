# The audio converter layer: real audio through every family, bad input, parallel use.
set(TIDEWELL_CONVERTER_SUPPORT ${CMAKE_CURRENT_SOURCE_DIR}/audition/ConverterSupport.cpp)
tidewell_test(audition_converter
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/audition/ConverterTest.cpp ${TIDEWELL_CONVERTER_SUPPORT})
tidewell_test(audition_converter_bad_input
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/audition/ConverterBadInputTest.cpp ${TIDEWELL_CONVERTER_SUPPORT})
tidewell_test(audition_converter_threads
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/audition/ConverterThreadsTest.cpp ${TIDEWELL_CONVERTER_SUPPORT}
  LABELS concurrency)
