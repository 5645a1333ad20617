/*
 * Accepts loopback TCP connections, greets each one as configured, then cuts the incoming bytes
 * into packets. One thread accepts, and each connection has a reader thread that parses headers,
 * records packets under a mutex and wakes the threads waiting for a count. Sending runs on the
 * caller's thread but is held back until the greeting step has ended. stop() wakes the acceptor
 * through a pipe, joins it and then drops the connections; one that a test still holds lives on.
 */
#include "support/AppPeer.h"

#include "platform/HostClock.h"
#include "support/Sockets.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ovtest {

AppConnection::AppConnection(int socket, const AppPeerOptions& o) : fd(socket), options(o) {
    // Started in the body, when the flags, the mutex and the record lists it uses already exist.
    reader = std::thread([this] { readLoop(); });
}

AppConnection::~AppConnection() {
    close();
    // The descriptor is closed only after the join, so its number cannot be reused while the
    // reader still polls it.
    if (reader.joinable()) reader.join();
    ::close(fd);
}

bool AppConnection::send(uint64_t word) {
    uint8_t bytes[8];
    ov::encodeUpstream(word, bytes);
    return sendBytes(bytes, sizeof bytes);
}

bool AppConnection::sendBytes(const void* data, size_t n) {
    // Upstream bytes follow the greeting on the wire, whatever thread sends them.
    while (!greetingDone.load() && !closing.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // close() also ends the wait above, so a caller gets false instead of waiting for a greeting
    // that never finishes.
    if (closing.load()) return false;
    return sendAllBytes(fd, data, n);
}

bool AppConnection::sendSplit(uint64_t word, size_t firstPart, std::chrono::milliseconds pause) {
    uint8_t bytes[8];
    ov::encodeUpstream(word, bytes);
    // Keeps 8 - firstPart from wrapping around. With firstPart 3 the parts are 3 and 5 bytes; with
    // 8 or more the second part is empty.
    if (firstPart > 8) firstPart = 8;
    if (!sendBytes(bytes, firstPart)) return false;
    std::this_thread::sleep_for(pause);
    return sendBytes(bytes + firstPart, 8 - firstPart);
}

// Takes effect at the reader's next pass. While paused the kernel's receive buffer fills, and a
// close by the peer goes unnoticed until reading resumes.
void AppConnection::pauseReading() { paused.store(true); }
void AppConnection::resumeReading() { paused.store(false); }

void AppConnection::close() {
    // Shuts down rather than closes: the reader's poll wakes, while the descriptor stays valid
    // until the destructor. The exchange lets the first of several callers do it.
    if (!closing.exchange(true)) ::shutdown(fd, SHUT_RDWR);
}

bool AppConnection::sendGreeting() {
    char greeting[8];
    std::memcpy(greeting, ov::kGreeting, 8);
    using G = AppPeerOptions::Greeting;
    switch (options.greeting) {
    case G::Correct: return sendAllBytes(fd, greeting, 8);
    // The mask keeps the index in 0..7 (9 changes byte 1), and flipping a bit guarantees a
    // different byte.
    case G::Wrong: greeting[options.wrongByte & 7] ^= 0x20; return sendAllBytes(fd, greeting, 8);
    case G::None: return true;
    case G::Partial: return sendAllBytes(fd, greeting, std::min<size_t>(options.partialBytes, 8));
    case G::Split:
        for (int i = 0; i < 8; ++i) {
            if (i) std::this_thread::sleep_for(options.partDelay);
            if (closing.load() || !sendAllBytes(fd, greeting + i, 1)) return false;
        }
        return true;
    }
    return false;
}

void AppConnection::record(const Received& r, const uint8_t* bytes, size_t audioSize) {
    // Called before the lock is taken, so the callback may query this connection, and before the
    // count rises, so a test that sees n packets knows their callbacks have returned.
    if (options.onPacket) options.onPacket(r, audioSize ? bytes : nullptr);
    {
        std::lock_guard<std::mutex> g(lock);
        const bool isPcm = std::memcmp(r.header.magic, ov::kPcmMagic, 4) == 0;
        if (isPcm) {
            // Counted even when records are not kept, so waitForPcm() works either way.
            ++pcmTotal;
            if (options.keepRecords) {
                Received copy = r;
                // Taken before the bytes are appended: after a first packet of 80 bytes, the
                // second gets offset 80.
                copy.audioOffset = audio.size();
                if (options.keepAudio) audio.insert(audio.end(), bytes, bytes + audioSize);
                pcmRecords.push_back(copy);
            }
        } else {
            ++controlTotal;
            controlRecords.push_back(r); // control traffic is always kept: the dialogue tests read it
        }
    }
    changed.notify_all();
}

void AppConnection::readLoop() {
    if (sendGreeting()) greetingSent.store(true);
    // Set after a failed greeting too, or senders would wait until the connection closes.
    greetingDone.store(true);
    std::vector<uint8_t> pending;
    pending.reserve(1 << 16);
    // Bytes of pending before start are already parsed; those from start on are not.
    size_t start = 0;
    uint8_t chunk[1 << 16];
    while (!closing.load()) {
        if (paused.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        pollfd p{fd, POLLIN, 0};
        // The 10 ms limit makes the loop look at closing and paused again on a silent connection.
        const int ready = ::poll(&p, 1, 10);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) continue;
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (n <= 0) break;
        totalBytes.fetch_add(uint64_t(n));
        pending.insert(pending.end(), chunk, chunk + n);
        for (;;) {
            const size_t have = pending.size() - start;
            if (have < sizeof(ov::Header)) break;
            Received r;
            r.header = ov::decodeHeader(pending.data() + start);
            size_t need = sizeof(ov::Header);
            // Eight bytes of audio per frame: 10 frames add 80 bytes to the header's size. The
            // frame limit is tested before need is computed from it.
            if (std::memcmp(r.header.magic, ov::kPcmMagic, 4) == 0 && r.header.frames <= uint32_t(ov::kPacketFrames)) {
                // A PCM header with too many frames also lands here and is refused, since its
                // magic is not the control one.
                need += 8u * r.header.frames;
            } else if (std::memcmp(r.header.magic, ov::kControlMagic, 4) != 0 || r.header.frames != 0) {
                badStream.store(true);
                // There is no way to find the next header after a bad one, so reading ends. With
                // closing set, peerClosed stays false.
                closing.store(true);
                break;
            }
            // An incomplete packet stays in pending, and its header is decoded again after the
            // next read.
            if (have < need) break;
            r.arrival = ov::platform::hostNanos();
            record(r, pending.data() + start + sizeof(ov::Header), need - sizeof(ov::Header));
            start += need;
        }
        // Erasing moves the unparsed tail, so it waits until more than 32768 parsed bytes have
        // gathered.
        if (start > (1u << 15)) {
            pending.erase(pending.begin(), pending.begin() + long(start));
            start = 0;
        }
    }
    {
        // Under the lock, so a waiter cannot miss it between its check and its wait.
        std::lock_guard<std::mutex> g(lock);
        if (!closing.load()) peerClosed.store(true);
    }
    changed.notify_all();
}

std::vector<Received> AppConnection::pcm() const {
    std::lock_guard<std::mutex> g(lock);
    return pcmRecords;
}
std::vector<Received> AppConnection::control() const {
    std::lock_guard<std::mutex> g(lock);
    return controlRecords;
}
std::vector<uint8_t> AppConnection::audioBytes() const {
    std::lock_guard<std::mutex> g(lock);
    return audio;
}
size_t AppConnection::pcmCount() const {
    std::lock_guard<std::mutex> g(lock);
    return pcmTotal;
}
size_t AppConnection::controlCount() const {
    std::lock_guard<std::mutex> g(lock);
    return controlTotal;
}

bool AppConnection::waitForPcm(size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> g(lock);
    // A close ends the wait early, so the count is tested again: with n = 3 and a close after 2
    // packets this returns false at once.
    return changed.wait_for(g, timeout, [&] { return pcmTotal >= n || peerClosed.load(); }) && pcmTotal >= n;
}

bool AppConnection::waitForControl(size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> g(lock);
    return changed.wait_for(g, timeout, [&] { return controlTotal >= n || peerClosed.load(); }) && controlTotal >= n;
}

bool AppConnection::waitForClose(std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> g(lock);
    return changed.wait_for(g, timeout, [&] { return peerClosed.load(); });
}

bool AppConnection::nextControl(ov::Header& out, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> g(lock);
    // Messages that arrived before a close are still handed out; false means none is left or the
    // time ran out.
    if (!changed.wait_for(g, timeout, [&] { return controlRecords.size() > controlCursor || peerClosed.load(); }) ||
        controlRecords.size() <= controlCursor)
        return false;
    out = controlRecords[controlCursor++].header;
    return true;
}

bool AppConnection::quietFor(std::chrono::milliseconds wait) const {
    std::unique_lock<std::mutex> g(lock);
    // A message already waiting to be taken makes this false at once. A close does not, so the
    // full time passes.
    return !changed.wait_for(g, wait, [&] { return controlRecords.size() > controlCursor; });
}

AppPeer::AppPeer(AppPeerOptions o) : options(std::move(o)) {}

AppPeer::~AppPeer() { stop(); }

bool AppPeer::start() {
    if (listenFd >= 0) return true;
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) < 0) return false;
    wakeRead = pipeFds[0];
    wakeWrite = pipeFds[1];
    listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd < 0) {
        stop();
        return false;
    }
    const int one = 1;
    ::setsockopt(listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    {
        std::lock_guard<std::mutex> g(lock);
        // Accepted sockets inherit the buffer size; it must be set before the handshake.
        if (options.receiveBuffer > 0)
            ::setsockopt(listenFd, SOL_SOCKET, SO_RCVBUF, &options.receiveBuffer, sizeof options.receiveBuffer);
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // The port in the address is 0, so the system picks a free one and getsockname reads it back.
    if (::bind(listenFd, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0 || ::listen(listenFd, 64) < 0 ||
        ::getsockname(listenFd, reinterpret_cast<sockaddr*>(&a), &len) < 0) {
        stop();
        return false;
    }
    listenPort = ntohs(a.sin_port);
    acceptor = std::thread([this] { acceptLoop(); });
    return true;
}

void AppPeer::stop() {
    if (wakeWrite >= 0) {
        const char c = 'x';
        [[maybe_unused]] const ssize_t w = ::write(wakeWrite, &c, 1);
    }
    // Joined first, so no connection can be added after the swap below.
    if (acceptor.joinable()) acceptor.join();
    std::vector<std::shared_ptr<AppConnection>> done;
    {
        std::lock_guard<std::mutex> g(lock);
        // Swapped out under the lock but destroyed outside it: destruction joins reader threads,
        // whose callback may need this lock.
        done.swap(connections);
    }
    done.clear(); // closes and joins every connection not held elsewhere
    if (listenFd >= 0) ::close(listenFd);
    if (wakeRead >= 0) ::close(wakeRead);
    if (wakeWrite >= 0) ::close(wakeWrite);
    listenFd = wakeRead = wakeWrite = -1;
}

void AppPeer::setOptions(AppPeerOptions o) {
    std::lock_guard<std::mutex> g(lock);
    options = std::move(o);
}

size_t AppPeer::connectionCount() const {
    std::lock_guard<std::mutex> g(lock);
    return connections.size();
}

std::shared_ptr<AppConnection> AppPeer::connection(size_t index, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> g(lock);
    if (!accepted.wait_for(g, timeout, [&] { return connections.size() > index; })) return nullptr;
    // Closed connections keep their place in the list until stop(), so an index stays valid.
    return connections[index];
}

void AppPeer::acceptLoop() {
    for (;;) {
        pollfd p[2] = {{listenFd, POLLIN, 0}, {wakeRead, POLLIN, 0}};
        const int r = ::poll(p, 2, -1);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 || p[1].revents) return;
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // Without this, TCP could merge the small parts of a split greeting or word into one
        // segment.
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::lock_guard<std::mutex> g(lock);
        connections.push_back(std::make_shared<AppConnection>(fd, options));
        accepted.notify_all();
    }
}

} // namespace ovtest
