// The replaceable global allocation functions, counting while the calling thread is armed.
// Linked as an object library, so that it is the one definition in each test that uses it.
#include "support/CountingAllocator.h"

#include <cstdlib>
#include <new>

namespace ovtest {

thread_local bool allocationsArmed = false;
std::atomic<long> allocationsCounted{0};

} // namespace ovtest

namespace {

using ovtest::allocationsArmed;
using ovtest::allocationsCounted;

// Relaxed: a plain count, read by the test once the armed code has run.
void* counted(std::size_t size) {
    if (allocationsArmed) allocationsCounted.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* countedAligned(std::size_t size, std::align_val_t a) {
    if (allocationsArmed) allocationsCounted.fetch_add(1, std::memory_order_relaxed);
    const std::size_t al = std::size_t(a);
    if (void* p = std::aligned_alloc(al, (size + al - 1) / al * al)) return p;
    throw std::bad_alloc();
}
void released(void* p) noexcept {
    if (allocationsArmed && p) allocationsCounted.fetch_add(1, std::memory_order_relaxed);
    std::free(p);
}

} // namespace

void* operator new(std::size_t n) { return counted(n); }
void* operator new[](std::size_t n) { return counted(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return counted(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return counted(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new(std::size_t n, std::align_val_t a) { return countedAligned(n, a); }
void* operator new[](std::size_t n, std::align_val_t a) { return countedAligned(n, a); }
void operator delete(void* p) noexcept { released(p); }
void operator delete[](void* p) noexcept { released(p); }
void operator delete(void* p, std::size_t) noexcept { released(p); }
void operator delete[](void* p, std::size_t) noexcept { released(p); }
void operator delete(void* p, std::align_val_t) noexcept { released(p); }
void operator delete[](void* p, std::align_val_t) noexcept { released(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { released(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { released(p); }
