#pragma once
// A stand-in for the usbmux daemon on a UNIX socket of its own, for what the real daemon cannot
// show without a device: configurable device lists, every kind of connect answer, and malformed
// replies. "Connect" answered with 0 splices the client's socket to a loopback TCP port (the
// app's port on a real device); bytes are relayed both ways until either side closes.
//
// Thread safety: every method may be called from any thread while the daemon runs. Each client
// connection is served by a thread of its own; stop() (and the destructor) ends them all.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace ovtest {

struct FakeDevice {
    uint64_t id = 1;
    std::string connectionType = "USB"; // "USB" or "Network"
};

// One reply as the daemon sends it.
struct FakeReply {
    enum class Kind {
        Message, // 16-byte header (fields below, or computed) and `body`
        Silent,  // no reply at all; the connection stays open until the client gives up
        Close,   // the daemon closes the connection instead of answering
        Raw,     // `body` sent as it is, header included
    };
    Kind kind = Kind::Message;
    std::string body;    // XML property list (Message), or raw bytes (Raw)
    bool binary = false; // Message: re-encode `body` as a binary property list before sending
    std::optional<uint32_t> length, version, type, tag; // header overrides

    static FakeReply message(std::string xml, bool binary = false);
    static FakeReply silent();
    static FakeReply close();
    static FakeReply raw(std::string bytes);
};

// Property-list bodies in the shapes the real daemon sends.
std::string deviceListXml(const std::vector<FakeDevice>& devices);
std::string resultXml(uint64_t number);
// A dictionary with a single string entry (e.g. a reply without "Number").
std::string stringEntryXml(const char* key, const char* value);

// What the daemon saw in one request.
struct FakeRequest {
    std::string messageType;
    bool xml = false;               // the body was an XML property list
    bool hasDeviceId = false;
    uint64_t deviceId = 0;
    bool hasPort = false;
    uint64_t port = 0;
    std::string clientVersion, progName;
    uint64_t libVersion = 0;
    uint32_t version = 0, type = 0, tag = 0; // header fields of the request
    uint64_t time = 0;                        // host ns when it was read
};

class FakeUsbmuxd {
public:
    // Serves at `socketPath`, or at a fresh path in a private folder when empty. start() refuses
    // a path where a daemon answers or that holds anything but a stale socket.
    explicit FakeUsbmuxd(std::string socketPath = {});
    ~FakeUsbmuxd();
    FakeUsbmuxd(const FakeUsbmuxd&) = delete;
    FakeUsbmuxd& operator=(const FakeUsbmuxd&) = delete;

    bool start();
    void stop();
    const std::string& path() const { return socketPath; }
    std::string address() const { return "UNIX:" + socketPath; } // for USBMUXD_SOCKET_ADDRESS

    // "ListDevices" is answered from this list unless a list reply is set.
    void setDevices(std::vector<FakeDevice> devices);
    void setListReply(std::optional<FakeReply> reply);
    // "Connect": by default Number 0 and the splice to the tunnel port (Number 3 if nothing
    // listens there, as a real device answers when the app is not running). A reply set here is
    // sent instead and nothing is spliced.
    void setTunnelPort(uint16_t port);
    void setConnectReply(std::optional<FakeReply> reply);
    // Small socket buffers on the relay's TCP side, so a stalled app backs up quickly.
    void setRelaySendBuffer(int bytes);

    std::vector<FakeRequest> requests() const;
    int requestCount(const std::string& messageType) const;
    // Client connections currently open on the daemon's side (tunnels included).
    int openClients() const { return clients.load(); }
    void clearRequests();

private:
    struct Client;
    void acceptLoop();
    void serve(int fd);
    bool answer(int fd, const FakeReply& reply);
    void relay(int client, int tcp);

    std::string socketPath;
    std::string ownDir;
    int listenFd = -1;
    bool bound = false; // the socket file is ours to remove
    int wakeRead = -1, wakeWrite = -1;
    std::atomic<bool> stopping{false};
    std::atomic<int> clients{0};
    std::thread acceptor;

    mutable std::mutex lock;
    std::vector<std::thread> workers;
    std::vector<FakeDevice> devices;
    std::optional<FakeReply> listReply, connectReply;
    uint16_t tunnelPort = 0;
    int relaySendBuffer = 0;
    std::vector<FakeRequest> seen;
};

} // namespace ovtest
