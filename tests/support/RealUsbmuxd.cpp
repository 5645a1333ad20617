/*
 * Launches the daemon as a child process, first inside a private mount namespace and, if that
 * fails, at the system path; a launch counts as successful once a connection to the socket is
 * accepted. Each attempt gets a temporary folder for the log, and a private socket appears there
 * too. The process id ties the steps together: after a launch it stays above zero until the child
 * has been reaped, and stopping ends the child before it deletes the folder.
 */
#include "support/RealUsbmuxd.h"

#include "support/Sockets.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace ovtest {
namespace {

constexpr const char* kUnshare = "/usr/bin/unshare";
constexpr const char* kSystemSocket = "/var/run/usbmuxd";

bool canConnect(const std::string& path) {
    const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

// True means the child has been reaped and the system may reuse its id, so the caller must set pid
// to -1 and not signal it again.
bool exited(pid_t pid) {
    int status = 0;
    return ::waitpid(pid, &status, WNOHANG) == pid;
}

} // namespace

RealUsbmuxd::~RealUsbmuxd() { stop(); }

bool RealUsbmuxd::installed() { return ::access(kBinary, X_OK) == 0; }

bool RealUsbmuxd::start() {
    if (pid > 0) return true;
    if (!installed()) {
        why = std::string(kBinary) + " is not installed";
        return false;
    }
    if (::access(kUnshare, X_OK) == 0 && launch(true)) return true;
    // Kept because the second launch overwrites `why`, and the final message reports both
    // failures.
    const std::string isolatedError = why;
    struct stat st{};
    if (::stat(kSystemSocket, &st) == 0) {
        why = isolatedError + "; and " + kSystemSocket + " is taken by another daemon";
        return false;
    }
    if (launch(false)) return true;
    why = isolatedError + "; " + why;
    return false;
}

bool RealUsbmuxd::launch(bool isolated) {
    dir = makeTempDir("usbmuxd-run-");
    if (dir.empty()) {
        why = "no temporary folder";
        return false;
    }
    const std::string log = dir + "/usbmuxd.log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // File actions run in the order they were added, so descriptor 1 is already the log when 2
    // becomes a copy of it.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // The folder is passed as $0 of the shell, never spliced into the script text.
    std::string script = std::string("mount --bind \"$0\" /var/run && exec ") + kBinary + " -f -n";
    std::vector<std::string> args;
    // With `sh -c`, the argument after the script becomes $0. unshare and the script's exec each
    // replace the running program without forking, so pid ends up naming the daemon itself and
    // stop() signals the right process.
    if (isolated) args = {kUnshare, "-m", "sh", "-c", script, dir};
    else args = {kBinary, "-f", "-n"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        pid = -1;
        why = std::string("could not start: ") + std::strerror(rc);
        removeTree(dir);
        return false;
    }
    path = isolated ? dir + "/usbmuxd" : std::string(kSystemSocket);
    privateSocket = isolated;
    if (waitForSocket()) return true;
    why = isolated ? "usbmuxd in a private mount namespace did not come up" : "usbmuxd did not come up";
    stop();
    return false;
}

bool RealUsbmuxd::waitForSocket() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < end) {
        if (canConnect(path)) return true;
        // A child that ended early is already reaped, so stop() then only removes the folder. On a
        // time-out pid stays set and stop() ends the child.
        if (exited(pid)) {
            pid = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

void RealUsbmuxd::stop() {
    if (pid > 0) {
        ::kill(pid, SIGTERM);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        bool gone = false;
        while (!(gone = exited(pid)) && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!gone) {
            ::kill(pid, SIGKILL);
            int status = 0;
            ::waitpid(pid, &status, 0);
        }
        pid = -1;
    }
    if (!dir.empty()) {
        removeTree(dir);
        dir.clear();
    }
    path.clear();
}

} // namespace ovtest
