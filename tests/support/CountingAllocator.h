#pragma once
// Counts every operator new and delete made by a thread while it is armed, for the tests that
// prove the audio thread never allocates. Link tidewell_counting_allocator (which replaces the
// global allocation functions) into the test; its other threads allocate freely, uncounted.

#include <atomic>

namespace ovtest {

// Set around the code under test, on the thread that runs it.
extern thread_local bool allocationsArmed;
// Allocations plus deallocations made while armed, by any thread.
extern std::atomic<long> allocationsCounted;

} // namespace ovtest
