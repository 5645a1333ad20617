#pragma once
// Runs Debian's usbmuxd for a test, in the foreground and without hot-plug discovery. Its only
// socket location is the system one, so where the machine allows it the daemon gets a private
// mount namespace whose /var/run is a fresh folder: the socket then appears in that folder and
// the system path is left alone. Otherwise it runs at the system path, provided nothing is there.
// It is stopped by the process id started here, never by name.

#include <string>
#include <sys/types.h>

namespace ovtest {

class RealUsbmuxd {
public:
    static constexpr const char* kBinary = "/usr/sbin/usbmuxd";

    RealUsbmuxd() = default;
    ~RealUsbmuxd();
    RealUsbmuxd(const RealUsbmuxd&) = delete;
    RealUsbmuxd& operator=(const RealUsbmuxd&) = delete;

    static bool installed();
    // Starts the daemon and waits (bounded) until its socket accepts connections.
    bool start();
    void stop();

    bool isPrivate() const { return privateSocket; }
    const std::string& socketPath() const { return path; }
    std::string address() const { return "UNIX:" + path; }
    // Why start() failed.
    const std::string& error() const { return why; }

private:
    bool launch(bool isolated);
    bool waitForSocket();

    pid_t pid = -1;
    std::string dir;
    std::string path;
    std::string why;
    bool privateSocket = false;
};

} // namespace ovtest
