# The counting allocator for the tests that prove the audio thread never allocates. An object
# library: its replacement operator new is then linked into each such test exactly once.
add_library(tidewell_counting_allocator OBJECT ${CMAKE_CURRENT_SOURCE_DIR}/support/CountingAllocator.cpp)
tidewell_warnings(${CMAKE_CURRENT_SOURCE_DIR}/support/CountingAllocator.cpp)
target_include_directories(tidewell_counting_allocator PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
