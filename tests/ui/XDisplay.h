#pragma once
// A private X display for editor tests: an Xvfb server of this test process's own (it picks a
// free display number itself), DISPLAY pointed at it before JUCE opens a window, a lenient X
// error handler (JUCE installs one only for a JUCEApplication), and a bounded message-loop pump.

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include <juce_events/juce_events.h>

extern char** environ;

// Xlib's XSetErrorHandler, declared here: Xlib's header defines macros (None, Bool, Status)
// that clash with C++ headers.
extern "C" {
using TidewellXErrorHandler = int (*)(void* display, void* event);
TidewellXErrorHandler XSetErrorHandler(TidewellXErrorHandler handler);
}

namespace juce {
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

namespace testing_support {

class XDisplay {
public:
    // Starts the server once per process; false when it could not be started.
    static bool ensure() {
        static XDisplay display;
        return display.ready;
    }

private:
    XDisplay() {
        int fds[2];
        if (::pipe(fds) != 0) return;
        const std::string fd = std::to_string(fds[1]);
        const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                              "-noreset", nullptr};
        const char* server = ::access("/usr/bin/Xvfb", X_OK) == 0 ? "/usr/bin/Xvfb" : "Xvfb";
        pid = ::fork();
        if (pid == 0) {
            // The server ends with this process, however it ends, and keeps none of its pipes.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execvp(server, const_cast<char**>(argv));
            ::_exit(127);
        }
        ::close(fds[1]);
        if (pid < 0) {
            ::close(fds[0]);
            return;
        }
        std::string number;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{fds[0], POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char c;
            if (::read(fds[0], &c, 1) != 1) break;
            if (c == '\n') break;
            number += c;
        }
        ::close(fds[0]);
        if (number.empty()) return;
        ::setenv("DISPLAY", (":" + number).c_str(), 1);
        XSetErrorHandler([](void*, void*) { return 0; });
        ready = true;
    }
    ~XDisplay() {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }

    pid_t pid = -1;
    bool ready = false;
};

// Runs the message loop for `ms` milliseconds, or until `done` holds.
template <class Done>
bool pumpUntil(Done done, int ms = 5000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        juce::dispatchNextMessageOnSystemQueue(true);
        ::usleep(1000);
    }
    return true;
}

inline void pump(int ms) {
    pumpUntil([] { return false; }, ms);
}

} // namespace testing_support
