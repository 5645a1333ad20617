#pragma once
// Small helpers shared by the socket fixtures: temporary folders, descriptor counts, waiting.

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

namespace ovtest {

// Number of open descriptors of this process (entries of /proc/self/fd), or -1.
int openDescriptorCount();

// A fresh private folder under $TMPDIR (or /tmp); empty on failure. removeTree deletes it.
std::string makeTempDir(const char* prefix);
void removeTree(const std::string& path);

// Polls `done` every millisecond until it holds or `timeout` has passed; returns its last value.
template <class Predicate>
bool waitUntil(Predicate done, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= end) return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Sets an environment variable for the life of the object and restores the old value.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::string& value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string name;
    std::string previous;
    bool hadPrevious = false;
};

// Writes all bytes with MSG_NOSIGNAL; false on error.
bool sendAllBytes(int fd, const void* data, size_t n);
// Reads exactly n bytes, waiting at most `timeout` in total; false on close, error or time-out.
bool readExactly(int fd, void* data, size_t n, std::chrono::milliseconds timeout);

} // namespace ovtest
