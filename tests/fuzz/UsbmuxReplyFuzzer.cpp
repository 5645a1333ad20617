// Everything a daemon may answer: the bytes after a request, read through ov::request on a real
// socket, then interpreted as openUSB does. Also the same bytes as a bare property list.

#include "engine/Usbmux.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using ov::platform::PlistNode;
using ov::platform::PropertyList;

// Builds a property list of the daemon's shape, with every key and type chosen by the input,
// so that the reply walk meets wrong types at every level, not only parse errors.
struct Builder {
    const uint8_t* p;
    size_t n;
    uint8_t next() { return n ? (--n, *p++) : 0; }

    void fill(PropertyList& dict, int depth) {
        static const char* keys[] = {"DeviceList", "Properties", "ConnectionType", "DeviceID", "Number", "MessageType"};
        const int entries = next() % 5;
        for (int i = 0; i < entries; ++i) {
            const char* key = keys[next() % 6];
            const uint8_t kind = next() % 6;
            if (kind == 0) dict.setString(key, (next() & 1) ? "USB" : "Network");
            else if (kind == 1) dict.setInteger(key, uint64_t(next()) << (next() % 60));
            else if (kind == 2) dict.setBoolean(key, next() & 1);
            else if (kind == 3 && depth < 4) {
                PropertyList child = PropertyList::dictionary();
                fill(child, depth + 1);
                dict.set(key, child.node());
            } else if (depth < 4) {
                PropertyList list = PropertyList::array();
                const int items = next() % 4;
                for (int j = 0; j < items; ++j) {
                    PropertyList child = PropertyList::dictionary();
                    fill(child, depth + 1);
                    list.append(child.node());
                }
                dict.set(key, list.node());
            }
        }
    }
};

void checkInterpretation(PlistNode reply) {
    PlistNode id;
    const int chosen = ov::usbmux::chooseDevice(reply, id);
    if (chosen == 0 && id.isNull()) std::abort();
    if (chosen > 0 || chosen < ov::usbmux::SeveralDevices) std::abort();
    const int result = ov::usbmux::connectResult(reply);
    if (result != 0 && result != ov::usbmux::NoDevice && result != ov::usbmux::Refused &&
        result != ov::usbmux::NoConnectReply)
        std::abort();
}

void put32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(char(v >> (8 * i)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t mode = data[0];
    ++data;
    --size;

    // Mode 1: a generated dictionary, sent as XML or binary behind a valid header.
    std::string generated;
    if (mode % 3 == 1) {
        Builder b{data, size};
        PropertyList root = PropertyList::dictionary();
        b.fill(root, 0);
        checkInterpretation(root.node());
        std::string body;
        if (!((mode & 0x80) ? root.toBinary(body) : root.toXML(body))) return 0;
        put32(generated, uint32_t(16 + body.size()));
        put32(generated, 1);
        put32(generated, 8);
        put32(generated, 1);
        generated += body;
        data = reinterpret_cast<const uint8_t*>(generated.data());
        size = generated.size();
    }

    // Mode 2: the bytes as a bare property list (XML or binary), as a reply body.
    if (mode % 3 == 2) {
        checkInterpretation(PropertyList::parse(data, size).node());
        return 0;
    }

    // The whole reply, header included, from a daemon that then closes: nothing may wait for the
    // time-out, and nothing may be allocated from an unchecked length.
    if (size > 200000) return 0; // within one socket buffer, so the writer never blocks
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return 0;
    int buffer = 1 << 20;
    ::setsockopt(pair[1], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    size_t sent = 0;
    while (sent < size) {
        const ssize_t n = ::send(pair[1], data + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n <= 0) break;
        sent += size_t(n);
    }
    ::shutdown(pair[1], SHUT_WR);
    PropertyList request = PropertyList::dictionary();
    request.setString("MessageType", "ListDevices");
    const PropertyList reply = ov::request(pair[0], request);
    if (!reply.empty() && !reply.node().isDictionary()) std::abort();
    checkInterpretation(reply.node());
    ::close(pair[0]);
    ::close(pair[1]);
    return 0;
}
