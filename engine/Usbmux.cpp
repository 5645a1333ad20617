/*
 * Talks to the usbmux daemon over a Unix socket, using one connection per question. openUSB lists
 * the devices on a first connection and closes it, picks the single USB entry, then asks for the
 * app's port on a second connection, which itself becomes the tunnel when the daemon agrees. Both
 * exchanges go through request, which frames a property list, sends it and checks the reply's
 * header. A failure there comes back as an empty list, which chooseDevice and connectResult turn
 * into result codes.
 */
#include "engine/Usbmux.h"

#include "platform/HostClock.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace ov {
namespace {

using platform::PlistNode;
using platform::PropertyList;

// Equals, in nanoseconds, the one-second receive time-out that mux sets on the socket; the two
// must change together.
constexpr uint64_t kStepNanos = 1000000000ull;

// Byte i takes bits 8i to 8i+7, so the result does not depend on the host's byte order: 516
// (0x204) is written as 04 02 00 00.
void put32(uint8_t* p, uint32_t v) noexcept {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint32_t get32(const uint8_t* p) noexcept {
    // The bytes are widened to unsigned before the shift; as a promoted int, a top byte of 128 or
    // more would be shifted into the sign bit.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The daemon's address: USBMUXD_SOCKET_ADDRESS="UNIX:/path" if set, else the system socket.
// A set variable in any other form is refused rather than silently replaced by the default.
bool daemonAddress(sockaddr_un& address) noexcept {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    const char* path = usbmux::kDefaultSocket;
    // A variable that is set but empty counts as unset and leaves the default path in place.
    if (const char* setting = std::getenv(usbmux::kSocketVariable); setting && *setting) {
        if (std::strncmp(setting, "UNIX:", 5) != 0 || setting[5] == '\0') return false;
        path = setting + 5;
    }
    const size_t length = std::strlen(path);
    // Keeps at least one zeroed byte after the path as its terminator: Linux's 108-byte sun_path
    // takes paths of up to 107 characters.
    if (length >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path, length);
    return true;
}

// Receives exactly n bytes. Each call is bounded by the socket's receive time-out; a call cut
// short (signal or time-out) is continued only within one time-out of the start, so a peer
// that trickles bytes cannot hold the caller for longer than about two time-outs.
bool receiveExactly(int socket, uint8_t* data, size_t n) noexcept {
    const uint64_t start = platform::hostNanos();
    size_t got = 0;
    while (got < n) {
        const ssize_t r = ::recv(socket, data + got, n - got, MSG_WAITALL);
        if (r > 0) {
            got += size_t(r);
        } else if (r == 0 || errno != EINTR) {
            // Zero means the peer closed the stream; a time-out with nothing received is an error
            // other than EINTR. Both end the wait.
            return false;
        }
        if (got < n && platform::hostNanos() - start >= kStepNanos) return false;
    }
    return true;
}

// MSG_NOSIGNAL makes a write to a closed peer an error instead of a SIGPIPE, which would end the
// process by default. A partial send is a failure and is not resumed, so the stream may stop
// inside a message and the socket is then fit only for closing.
bool sendOnce(int socket, const void* data, size_t n) noexcept {
    ssize_t r;
    do r = ::send(socket, data, n, MSG_NOSIGNAL);
    while (r < 0 && errno == EINTR);
    return r >= 0 && size_t(r) == n;
}

void closeSocket(int socket) noexcept {
    if (socket >= 0) ::close(socket);
}

PropertyList message(const char* type) {
    PropertyList m = PropertyList::dictionary();
    m.setString("MessageType", type);
    return m;
}

} // namespace

int mux() {
    sockaddr_un address;
    if (!daemonAddress(address)) return usbmux::Unreachable;
    const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return usbmux::Unreachable;
    // Linux has no SO_NOSIGPIPE: every send passes MSG_NOSIGNAL instead.
    timeval timeout{1, 0};
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    int r;
    do r = ::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    while (r < 0 && errno == EINTR);
    if (r < 0) {
        closeSocket(s);
        return usbmux::Unreachable;
    }
    return s;
}

PropertyList request(int socket, const PropertyList& request) {
    if (socket < 0) return PropertyList();
    PropertyList body = request.copy();
    if (!body.node().isDictionary()) return PropertyList();
    body.setString("ClientVersionString", "Tidewell");
    body.setString("ProgName", "Tidewell");
    body.setInteger("kLibUSBMuxVersion", 3);
    std::string xml;
    // The header shares the limit, so the body may hold at most 1048560 bytes and the length field
    // cannot overflow.
    if (!body.toXML(xml) || xml.size() > usbmux::kMaxMessage - usbmux::kHeaderSize) return PropertyList();

    uint8_t header[usbmux::kHeaderSize];
    put32(header, uint32_t(usbmux::kHeaderSize + xml.size()));
    put32(header + 4, usbmux::kVersion);
    put32(header + 8, usbmux::kTypePlist);
    put32(header + 12, usbmux::kTag);
    if (!sendOnce(socket, header, sizeof header)) return PropertyList();
    if (!sendOnce(socket, xml.data(), xml.size())) return PropertyList();

    if (!receiveExactly(socket, header, sizeof header)) return PropertyList();
    const uint32_t length = get32(header);
    // The lower bound must be checked before the subtraction below: a length of 10 would wrap
    // round to a huge body size.
    if (length < usbmux::kHeaderSize || length > usbmux::kMaxMessage || get32(header + 4) != usbmux::kVersion ||
        get32(header + 8) != usbmux::kTypePlist || get32(header + 12) != usbmux::kTag)
        return PropertyList();
    const size_t bodySize = length - usbmux::kHeaderSize;
    if (bodySize == 0) return PropertyList();
    std::string reply(bodySize, '\0');
    if (!receiveExactly(socket, reinterpret_cast<uint8_t*>(reply.data()), bodySize)) return PropertyList();
    PropertyList parsed = PropertyList::parse(reply.data(), reply.size());
    if (!parsed.node().isDictionary()) return PropertyList();
    return parsed;
}

// deviceId counts only when 0 is returned: with two USB entries it still holds the first one's
// identifier.
int usbmux::chooseDevice(PlistNode listReply, PlistNode& deviceId) noexcept {
    deviceId = PlistNode();
    const PlistNode devices = listReply.get("DeviceList");
    if (!devices.isArray()) return NoDeviceList;
    bool found = false;
    for (size_t i = 0, n = devices.size(); i < n; ++i) {
        const PlistNode entry = devices.at(i);
        // Entries of another connection type are passed over, so one USB entry beside a network
        // entry is still a single device.
        if (!entry.get("Properties").get("ConnectionType").stringEquals("USB")) continue;
        if (found) return SeveralDevices;
        found = true;
        deviceId = entry.get("DeviceID");
    }
    if (!found) return NoDevice;
    // A USB entry without an identifier cannot be asked for: the list is unusable.
    return deviceId.isNull() ? NoDeviceList : 0;
}

int usbmux::connectResult(PlistNode connectReply) noexcept {
    uint64_t number = 0;
    if (!connectReply.get("Number").integer(number)) return NoConnectReply;
    // A "Number" of 0 opens the tunnel, 2 gives NoDevice, and 3, for example, gives Refused.
    if (number == 0) return 0;
    return number == kDeviceNotFound ? NoDevice : Refused;
}

int openUSB() {
    const int s = mux();
    if (s < 0) return usbmux::Unreachable;
    const PropertyList list = request(s, message("ListDevices"));
    closeSocket(s);

    PlistNode deviceId;
    if (const int chosen = usbmux::chooseDevice(list.node(), deviceId); chosen != 0) return chosen;

    const int t = mux();
    if (t < 0) return usbmux::Unreachable;
    PropertyList connect = message("Connect");
    // The list reply that deviceId came from is still in scope here, and must stay so until the
    // identifier has been set.
    connect.set("DeviceID", deviceId);
    connect.setInteger("PortNumber", usbmux::kAppPort);
    const int result = usbmux::connectResult(request(t, connect).node());
    // The socket passes to the caller open, with mux's time-outs still in force; every other
    // result closes it first.
    if (result == 0) return t;
    closeSocket(t);
    return result;
}

} // namespace ov
