#pragma once
// Counts every heap call (malloc and its relatives, so operator new and JUCE's HeapBlock too)
// that the calling thread makes while armed. Linked into a program, MallocCount.cpp replaces the
// C library's allocation entry points for that program; it is left out of sanitizer builds,
// whose runtime owns them (then `mallocCounting` is false).

#include <atomic>

namespace viewtest {

extern const bool mallocCounting;
extern thread_local bool mallocArmed;
extern std::atomic<long> mallocCalls;

// Counts the heap calls `f` makes on this thread.
template <class F>
long heapCalls(F&& f) {
    const long before = mallocCalls.load();
    mallocArmed = true;
    f();
    mallocArmed = false;
    return mallocCalls.load() - before;
}

} // namespace viewtest
