/*
 * Wraps Linux and POSIX calls for temporary folders, environment variables and whole-buffer socket
 * transfers; failures show in return values, except that removing a folder ignores errors.
 */
#include "support/Sockets.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ovtest {

int openDescriptorCount() {
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) return -1;
    int count = 0;
    while (const dirent* e = ::readdir(dir))
        if (e->d_name[0] != '.') ++count;
    ::closedir(dir);
    // With 0, 1 and 2 open, opendir typically takes 3, so four entries are counted and 3 is
    // returned.
    return count - 1; // the directory stream itself
}

std::string makeTempDir(const char* prefix) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + "XXXXXX";
    // mkdtemp writes the name it chose over the six X's, so `pattern` then holds the real path.
    if (!::mkdtemp(pattern.data())) return {};
    return pattern;
}

void removeTree(const std::string& path) {
    if (path.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

ScopedEnvironment::ScopedEnvironment(const char* n, const std::string& value) : name(n) {
    if (const char* old = std::getenv(n)) {
        // Copied before setenv, which may invalidate the pointer from getenv. hadPrevious tells a
        // variable that was set but empty from one that was unset.
        previous = old;
        hadPrevious = true;
    }
    ::setenv(n, value.c_str(), 1);
}

ScopedEnvironment::~ScopedEnvironment() {
    if (hadPrevious) ::setenv(name.c_str(), previous.c_str(), 1);
    else ::unsetenv(name.c_str());
}

bool sendAllBytes(int fd, const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (n > 0) {
        const ssize_t r = ::send(fd, p, n, MSG_NOSIGNAL);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= size_t(r);
    }
    return true;
}

bool readExactly(int fd, void* data, size_t n, std::chrono::milliseconds timeout) {
    auto* p = static_cast<uint8_t*>(data);
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (n > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd pfd{fd, POLLIN, 0};
        const int ready = ::poll(&pfd, 1, int(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        // poll can report data that is gone by the time of the read; MSG_DONTWAIT turns that into
        // another round instead of a block past the deadline.
        const ssize_t r = ::recv(fd, p, n, MSG_DONTWAIT);
        if (r < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (r <= 0) return false;
        p += r;
        n -= size_t(r);
    }
    return true;
}

} // namespace ovtest
