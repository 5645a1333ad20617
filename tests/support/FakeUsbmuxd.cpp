/*
 * Answers usbmuxd-style property list requests on a Unix socket and turns a Connect into a tunnel
 * to a loopback TCP port. One thread accepts, and each client gets a worker that reads a framed
 * request, logs it, chooses the reply under the mutex and sends it with the mutex released. Once a
 * Connect succeeds, that worker stops parsing and relays raw bytes both ways until a side is
 * finished. The setters shape the answers to later requests. stop() writes one byte to the wake
 * pipe that is never read, so it stays visible to all the polls of the acceptor and the workers.
 */
#include "support/FakeUsbmuxd.h"

#include "platform/HostClock.h"
#include "platform/PropertyList.h"
#include "support/Sockets.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace ovtest {
namespace {

using ov::platform::PlistNode;
using ov::platform::PropertyList;

// Largest request taken, header included: 1048576 bytes. It bounds the body that serve() allocates
// from a length the client sent.
constexpr uint32_t kMaxRequest = 1 << 20;

void put32(uint8_t* p, uint32_t v) {
    // Least significant byte first, whatever the host's order: 258 becomes 2, 1, 0, 0.
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint32_t get32(const uint8_t* p) {
    // Each byte is widened first, because a top byte of 128 or more shifted by 24 would not fit in
    // an int.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

std::string toXml(const PropertyList& list) {
    std::string out;
    list.toXML(out);
    return out;
}

// Waits until fd is readable (true) or the wake pipe fired / poll failed (false).
bool waitReadable(int fd, int wake) {
    for (;;) {
        pollfd p[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
        const int r = ::poll(p, 2, -1);
        if (r < 0 && errno == EINTR) continue;
        // The wake pipe is tested before the socket, so stopping wins when both are ready.
        if (r < 0 || (p[1].revents & (POLLIN | POLLHUP | POLLERR))) return false;
        // A hang-up or an error counts as readable too; the recv that follows then reports it.
        if (p[0].revents) return true;
    }
}

// Reads exactly n bytes unless the peer closes or the daemon stops.
bool readAll(int fd, int wake, uint8_t* data, size_t n) {
    // With n = 0 this returns true without touching the socket, which is the case of a request
    // with an empty body.
    while (n > 0) {
        if (!waitReadable(fd, wake)) return false;
        // Does not block even if poll was wrong about the data, so the wait stays in
        // waitReadable(), where the wake pipe can end it.
        const ssize_t r = ::recv(fd, data, n, MSG_DONTWAIT);
        if (r < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (r <= 0) return false;
        data += r;
        n -= size_t(r);
    }
    return true;
}

// Returns a connected socket that the caller must close, or -1.
int connectLoopback(uint16_t port, int sendBuffer) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return -1;
    // A small send buffer fills sooner when the far side stops reading, so the relay's own buffer
    // fills and it stops reading the client.
    if (sendBuffer > 0) ::setsockopt(s, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
    const int one = 1;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0) {
        ::close(s);
        return -1;
    }
    return s;
}

} // namespace

// The body is kept as XML even with binary set; answer() converts it just before sending.
FakeReply FakeReply::message(std::string xml, bool binary) {
    FakeReply r;
    r.body = std::move(xml);
    r.binary = binary;
    return r;
}
FakeReply FakeReply::silent() {
    FakeReply r;
    r.kind = Kind::Silent;
    return r;
}
FakeReply FakeReply::close() {
    FakeReply r;
    r.kind = Kind::Close;
    return r;
}
// These bytes go out as they are, without the 16-byte header that answer() puts before a message.
FakeReply FakeReply::raw(std::string bytes) {
    FakeReply r;
    r.kind = Kind::Raw;
    r.body = std::move(bytes);
    return r;
}

std::string deviceListXml(const std::vector<FakeDevice>& list) {
    PropertyList devices = PropertyList::array();
    for (const FakeDevice& d : list) {
        PropertyList props = PropertyList::dictionary();
        props.setString("ConnectionType", d.connectionType.c_str());
        props.setInteger("DeviceID", d.id);
        props.setInteger("ProductID", 4776);
        props.setString("SerialNumber", "00008101-000A1B2C3D4E5F60");
        // Left out for any other connection type, such as a network device.
        if (d.connectionType == "USB") props.setInteger("LocationID", 0x14100000);
        PropertyList entry = PropertyList::dictionary();
        entry.setInteger("DeviceID", d.id);
        entry.setString("MessageType", "Attached");
        entry.set("Properties", props.node());
        devices.append(entry.node());
    }
    PropertyList reply = PropertyList::dictionary();
    reply.set("DeviceList", devices.node());
    return toXml(reply);
}

// serve() uses 0 for an open tunnel, 1 for a message type it does not handle, 2 for a device that
// is not listed and 3 when the tunnel's port cannot be reached.
std::string resultXml(uint64_t number) {
    PropertyList reply = PropertyList::dictionary();
    reply.setString("MessageType", "Result");
    reply.setInteger("Number", number);
    return toXml(reply);
}

std::string stringEntryXml(const char* key, const char* value) {
    PropertyList reply = PropertyList::dictionary();
    reply.setString(key, value);
    return toXml(reply);
}

FakeUsbmuxd::FakeUsbmuxd(std::string path) : socketPath(std::move(path)) {}

FakeUsbmuxd::~FakeUsbmuxd() { stop(); }

bool FakeUsbmuxd::start() {
    if (listenFd >= 0) return true;
    if (socketPath.empty()) {
        // A non-empty ownDir tells stop() to remove the directory and forget the path, so the next
        // start() makes a new one.
        ownDir = makeTempDir("fake-usbmuxd-");
        if (ownDir.empty()) return false;
        socketPath = ownDir + "/usbmuxd";
    }
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) < 0) return false;
    wakeRead = pipeFds[0];
    wakeWrite = pipeFds[1];

    listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // The path needs room for its terminating zero: where sun_path holds 108 bytes, as on Linux,
    // 107 characters fit and 108 are refused. The zero itself comes from the cleared struct.
    if (listenFd < 0 || socketPath.size() >= sizeof a.sun_path) {
        stop();
        return false;
    }
    std::memcpy(a.sun_path, socketPath.c_str(), socketPath.size());
    // Replace only a stale socket: never a live daemon's, never a file of another kind.
    struct stat st{};
    // lstat does not follow a symbolic link, so a link at this path counts as another kind of file
    // and is left alone.
    if (::lstat(socketPath.c_str(), &st) == 0) {
        const int probe = S_ISSOCK(st.st_mode) ? ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0) : -1;
        // A connection that succeeds proves that a process is listening there; a refused one marks
        // a leftover socket file.
        const bool live = probe >= 0 && ::connect(probe, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        if (probe >= 0) ::close(probe);
        if (!S_ISSOCK(st.st_mode) || live) {
            stop();
            return false;
        }
        ::unlink(socketPath.c_str());
    }
    if (::bind(listenFd, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0) {
        stop();
        return false;
    }
    // Set only once the file is this object's own. The earlier failure paths call stop() with it
    // false, so they do not delete somebody else's file.
    bound = true;
    if (::listen(listenFd, 64) < 0) {
        stop();
        return false;
    }
    // An earlier stop() leaves this true, and the accept loop would end at once, so it is cleared
    // before the thread starts.
    stopping.store(false);
    acceptor = std::thread([this] { acceptLoop(); });
    return true;
}

void FakeUsbmuxd::stop() {
    stopping.store(true);
    if (wakeWrite >= 0) {
        const char c = 'x';
        [[maybe_unused]] const ssize_t w = ::write(wakeWrite, &c, 1);
    }
    // The acceptor is the thread that adds workers, so it goes first; after this the list can only
    // shrink.
    if (acceptor.joinable()) acceptor.join();
    std::vector<std::thread> done;
    {
        std::lock_guard<std::mutex> g(lock);
        // Joined outside the lock, because a worker in serve() may still need it to finish its
        // request.
        done.swap(workers);
    }
    for (std::thread& t : done) t.join();
    if (listenFd >= 0) {
        ::close(listenFd);
        listenFd = -1;
        if (bound) ::unlink(socketPath.c_str());
        bound = false;
    }
    if (wakeRead >= 0) ::close(wakeRead);
    if (wakeWrite >= 0) ::close(wakeWrite);
    wakeRead = wakeWrite = -1;
    if (!ownDir.empty()) {
        removeTree(ownDir);
        ownDir.clear();
        socketPath.clear();
    }
}

void FakeUsbmuxd::setDevices(std::vector<FakeDevice> list) {
    std::lock_guard<std::mutex> g(lock);
    devices = std::move(list);
}
// An empty optional goes back to the list built from the devices.
void FakeUsbmuxd::setListReply(std::optional<FakeReply> reply) {
    std::lock_guard<std::mutex> g(lock);
    listReply = std::move(reply);
}
// With port 0 a Connect to a listed device is answered with result 3.
void FakeUsbmuxd::setTunnelPort(uint16_t port) {
    std::lock_guard<std::mutex> g(lock);
    tunnelPort = port;
}
void FakeUsbmuxd::setConnectReply(std::optional<FakeReply> reply) {
    std::lock_guard<std::mutex> g(lock);
    connectReply = std::move(reply);
}
// Read when a Connect arrives, so tunnels already open keep their buffer.
void FakeUsbmuxd::setRelaySendBuffer(int bytes) {
    std::lock_guard<std::mutex> g(lock);
    relaySendBuffer = bytes;
}

std::vector<FakeRequest> FakeUsbmuxd::requests() const {
    std::lock_guard<std::mutex> g(lock);
    return seen;
}

int FakeUsbmuxd::requestCount(const std::string& messageType) const {
    std::lock_guard<std::mutex> g(lock);
    int n = 0;
    for (const FakeRequest& r : seen) n += r.messageType == messageType;
    return n;
}

void FakeUsbmuxd::clearRequests() {
    std::lock_guard<std::mutex> g(lock);
    seen.clear();
}

void FakeUsbmuxd::acceptLoop() {
    while (!stopping.load()) {
        if (!waitReadable(listenFd, wakeRead)) return;
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // Raised before the worker exists and lowered after its descriptor is closed, so a count
        // of zero means no accepted client socket is still open.
        clients.fetch_add(1);
        std::lock_guard<std::mutex> g(lock);
        // Finished workers stay in the list until stop() joins them.
        workers.emplace_back([this, fd] {
            serve(fd);
            ::close(fd);
            clients.fetch_sub(1);
        });
    }
}

// True means the connection can take another request; on false the worker ends and the socket is
// closed.
bool FakeUsbmuxd::answer(int fd, const FakeReply& reply) {
    switch (reply.kind) {
    case FakeReply::Kind::Close: return false;
    case FakeReply::Kind::Silent: {
        // Hold the connection without a word until the client gives up.
        uint8_t sink[256];
        // Incoming bytes are thrown away. The loop ends when the client closes, on an error or
        // when stop() wakes it.
        while (waitReadable(fd, wakeRead)) {
            const ssize_t r = ::recv(fd, sink, sizeof sink, MSG_DONTWAIT);
            if (r == 0 || (r < 0 && errno != EINTR && errno != EAGAIN)) break;
        }
        return false;
    }
    case FakeReply::Kind::Raw: return sendAllBytes(fd, reply.body.data(), reply.body.size());
    case FakeReply::Kind::Message: break;
    }
    std::string body = reply.body;
    if (reply.binary) {
        const PropertyList parsed = PropertyList::parse(body.data(), body.size());
        std::string bin;
        // A body that cannot be parsed has no binary form, so the connection ends without a reply.
        if (parsed.empty() || !parsed.toBinary(bin)) return false;
        body = std::move(bin);
    }
    uint8_t header[16];
    // The length counts the header: a body of 100 bytes gives 116. A test may override any header
    // field, and the whole body is sent even if the length then disagrees.
    put32(header, reply.length.value_or(uint32_t(16 + body.size())));
    put32(header + 4, reply.version.value_or(1));
    put32(header + 8, reply.type.value_or(8));
    put32(header + 12, reply.tag.value_or(1));
    return sendAllBytes(fd, header, sizeof header) && sendAllBytes(fd, body.data(), body.size());
}

void FakeUsbmuxd::serve(int fd) {
    for (;;) {
        uint8_t header[16];
        if (!readAll(fd, wakeRead, header, sizeof header)) return;
        const uint32_t length = get32(header);
        // Below 16 the subtraction for the body size would wrap around. A length of exactly 16
        // means an empty body, and 416 means 400 bytes.
        if (length < 16 || length > kMaxRequest) return;
        std::string body(length - 16, '\0');
        if (!readAll(fd, wakeRead, reinterpret_cast<uint8_t*>(body.data()), body.size())) return;

        FakeRequest req;
        req.time = ov::platform::hostNanos();
        req.version = get32(header + 4);
        req.type = get32(header + 8);
        req.tag = get32(header + 12);
        req.xml = body.rfind("<?xml", 0) == 0;
        const PropertyList parsed = PropertyList::parse(body.data(), body.size());
        const PlistNode n = parsed.node();
        n.get("MessageType").string(req.messageType);
        req.hasDeviceId = n.get("DeviceID").integer(req.deviceId);
        req.hasPort = n.get("PortNumber").integer(req.port);
        n.get("ClientVersionString").string(req.clientVersion);
        n.get("ProgName").string(req.progName);
        n.get("kLibUSBMuxVersion").integer(req.libVersion);

        // Everything the answer depends on is copied under the lock, so a slow client holds up
        // neither the setters nor other workers.
        std::optional<FakeReply> reply;
        bool splice = false;
        uint16_t port = 0;
        int sendBuffer = 0;
        bool knownDevice = false;
        {
            std::lock_guard<std::mutex> g(lock);
            // Logged before the answer is sent, so a client that has its reply will find the
            // request in requests().
            seen.push_back(req);
            if (req.messageType == "ListDevices") {
                reply = listReply ? *listReply : FakeReply::message(deviceListXml(devices));
            } else if (req.messageType == "Connect") {
                // A configured reply replaces the whole Connect handling: no tunnel is opened,
                // even if it reports success.
                if (connectReply) {
                    reply = *connectReply;
                } else {
                    splice = true;
                    port = tunnelPort;
                    sendBuffer = relaySendBuffer;
                    // A request without a device number matches nothing, even if a listed device
                    // has the number the field starts with.
                    for (const FakeDevice& d : devices) knownDevice |= req.hasDeviceId && d.id == req.deviceId;
                }
            } else {
                reply = FakeReply::message(resultXml(1)); // bad command
            }
        }
        if (splice) {
            if (!knownDevice) {
                if (!answer(fd, FakeReply::message(resultXml(2)))) return;
                // After a refusal the connection stays open for another request.
                continue;
            }
            // Connected before the client hears of success, so result 0 means the tunnel's far end
            // exists. The port is the one from setTunnelPort(); the port in the request is only
            // logged.
            const int tcp = port ? connectLoopback(port, sendBuffer) : -1;
            if (tcp < 0) {
                if (!answer(fd, FakeReply::message(resultXml(3)))) return;
                continue;
            }
            if (answer(fd, FakeReply::message(resultXml(0)))) relay(fd, tcp);
            ::close(tcp);
            return;
        }
        // The reply is set here: the one branch that leaves it empty sets splice and has already
        // returned or continued.
        if (!answer(fd, *reply)) return;
    }
}

void FakeUsbmuxd::relay(int client, int tcp) {
    ::fcntl(client, F_SETFL, ::fcntl(client, F_GETFL) | O_NONBLOCK);
    ::fcntl(tcp, F_SETFL, ::fcntl(tcp, F_GETFL) | O_NONBLOCK);
    // One way through the tunnel. The bytes from start to end are received but not yet sent: after
    // reading 1000 and sending 400, start is 400 and end 1000; sending the other 600 puts both
    // back to 0.
    struct Direction {
        int from, to;
        std::vector<uint8_t> buffer = std::vector<uint8_t>(65536);
        size_t start = 0, end = 0;
        bool eof = false;
    };
    Direction up{client, tcp}, down{tcp, client};
    for (;;) {
        // No events are asked for at first; the loop below adds those that can be served, or poll
        // would return at once again and again.
        pollfd p[3] = {{client, 0, 0}, {tcp, 0, 0}, {wakeRead, POLLIN, 0}};
        for (Direction* d : {&up, &down}) {
            pollfd& src = d->from == client ? p[0] : p[1];
            pollfd& dst = d->to == client ? p[0] : p[1];
            // New data goes behind end, so once end reaches 65536 reading stops until the buffer
            // has drained completely. That passes a stalled reader's back pressure on to the
            // sender.
            if (!d->eof && d->end < d->buffer.size()) src.events |= POLLIN;
            if (d->end > d->start) dst.events |= POLLOUT;
        }
        const int r = ::poll(p, 3, -1);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 || p[2].revents) return;
        bool progressed = false;
        for (Direction* d : {&up, &down}) {
            const pollfd& src = d->from == client ? p[0] : p[1];
            const pollfd& dst = d->to == client ? p[0] : p[1];
            // Hang-ups are included so that recv can fetch the last bytes and then report the end.
            if ((src.revents & (POLLIN | POLLHUP | POLLERR)) && !d->eof && d->end < d->buffer.size()) {
                const ssize_t n = ::recv(d->from, d->buffer.data() + d->end, d->buffer.size() - d->end, 0);
                if (n > 0) d->end += size_t(n);
                else if (n == 0 || (errno != EAGAIN && errno != EINTR)) d->eof = true;
                progressed = true;
            }
            if ((dst.revents & (POLLOUT | POLLERR | POLLHUP)) && d->end > d->start) {
                // MSG_NOSIGNAL turns a write to a closed socket into an error; a SIGPIPE would by
                // default kill the test process.
                const ssize_t n = ::send(d->to, d->buffer.data() + d->start, d->end - d->start, MSG_NOSIGNAL);
                if (n > 0) d->start += size_t(n), progressed = true;
                else if (n < 0 && errno != EAGAIN && errno != EINTR) return;
                if (d->start == d->end) d->start = d->end = 0;
            }
        }
        // Either side gone and its bytes delivered: the tunnel is over.
        if ((up.eof && up.end == up.start) || (down.eof && down.end == down.start)) return;
        // A hang-up is reported even while its side cannot be served: do not spin on it.
        if (!progressed) ::usleep(1000);
    }
}

} // namespace ovtest
