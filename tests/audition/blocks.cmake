# The audition at the host's block sizes: the delay rules with a scripted worker, the table of
# families, rates and block sizes through the engine and the real worker (long: not run under
# ThreadSanitizer), and single odd blocks (longer than the ring, bad samples) with the real worker.
tidewell_test(audition_host_block SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/audition/AuditionHostBlockTest.cpp)
