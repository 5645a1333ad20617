#pragma once
// Bounded waits for the tests of threads that end on their own.

#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>

namespace testing_support {

// Polls `done` until it holds or `limit` has passed; whether it held.
template <typename Done>
bool eventually(Done done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The threads of this process now, the main thread included.
inline int threadsNow() {
    std::error_code ec;
    int n = 0;
    for (auto it = std::filesystem::directory_iterator("/proc/self/task", ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec))
        ++n;
    return n;
}

// The threads of this process before a test starts its own. A sanitizer's runtime starts a
// thread of its own along with the program's first, so one is started and ended first.
inline int threadsBeforeTest() {
    std::thread([] {}).join();
    return threadsNow();
}

// Seconds that `f` took.
template <typename F>
double secondsFor(F f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace testing_support
