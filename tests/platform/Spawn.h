#pragma once
// Starts a helper program as a second process and waits for it, always within a time limit.

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace testing_support {

struct Child {
    pid_t pid = -1;
    int out = -1; // the child's standard output, when captured
};

// `quiet` sends the child's output and errors to /dev/null (unless output is captured).
inline Child spawnChild(const std::vector<std::string>& args, bool captureOutput = false, bool quiet = false) {
    Child c;
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int pipeFds[2] = {-1, -1};
    if (captureOutput && ::pipe2(pipeFds, O_CLOEXEC) == 0) {
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    } else if (quiet) {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    if (quiet) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // A bare program name is looked up on PATH.
    int rc = std::strchr(argv[0], '/') ? posix_spawn(&c.pid, argv[0], &actions, nullptr, argv.data(), environ)
                                       : posix_spawnp(&c.pid, argv[0], &actions, nullptr, argv.data(), environ);
    if (rc != 0) c.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (pipeFds[1] >= 0) ::close(pipeFds[1]);
    c.out = pipeFds[0];
    return c;
}

// The child's exit code; -1 when it did not end in time (it is then killed) or did not exit.
inline int waitChild(Child& c, std::chrono::milliseconds limit = std::chrono::milliseconds(20000)) {
    if (c.pid < 0) return -1;
    auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    for (;;) {
        pid_t r = ::waitpid(c.pid, &status, WNOHANG);
        if (r == c.pid) break;
        if (r < 0 || std::chrono::steady_clock::now() > deadline) {
            ::kill(c.pid, SIGKILL);
            ::waitpid(c.pid, &status, 0);
            c.pid = -1;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    c.pid = -1;
    if (c.out >= 0) ::close(c.out);
    c.out = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Reads one line of the child's output; false on time-out or end of output.
inline bool readChildLine(Child& c, std::string& line, std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) {
    line.clear();
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (c.out >= 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{c.out, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char ch;
        ssize_t n = ::read(c.out, &ch, 1);
        if (n <= 0) return false;
        if (ch == '\n') return true;
        line += ch;
    }
    return false;
}

} // namespace testing_support
