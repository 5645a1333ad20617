// The usbmux client against the fake daemon (every result code, malformed replies) and against
// the real usbmux daemon (no device attached).

#include "engine/Usbmux.h"
#include "support/AppPeer.h"
#include "support/FakeUsbmuxd.h"
#include "support/RealUsbmuxd.h"
#include "support/Sockets.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <sys/socket.h>
#include <unistd.h>

// Largest single allocation made by this thread while `trackAllocations` is set: shows that an
// oversized reply is refused before any buffer is made for it (the fake daemon's own threads
// allocate the reply they send, so only the client's thread is watched).
namespace {
// Runs the client's whole path to the phone app, from finding the daemon's socket to an open
// tunnel, and checks the result code for each way it can end. The fixture starts a fake daemon and
// an app peer, then points the client at them through the environment, so openUSB() needs no
// arguments. Tests preset the daemon's list or connect reply, call attempt(), and often look at
// the requests the daemon recorded. TearDown compares open descriptors with the count from before,
// which turns a leaked socket into a failure. The last test repeats the basic exchanges with the
// real daemon.
thread_local bool trackAllocations = false;
// Keeps its maximum until a test sets it back to 0, so that must be done before each watched call.
thread_local size_t largestAllocation = 0;
} // namespace

// The replacement pairs malloc with free on purpose; the compiler cannot see that through inlining.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size) {
    // Every plain new in the program comes through here, but both variables are per thread, so
    // other threads neither count nor race. The size is noted before malloc, so a request that
    // fails counts too.
    if (trackAllocations && size > largestAllocation) largestAllocation = size;
    // malloc(0) may return null, which would be taken for a lack of memory; operator new has to
    // return a real pointer even for size 0.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
// The sized form is replaced as well, since the compiler may call either one and memory from
// malloc has to go back through free.
void operator delete(void* p, size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using namespace std::chrono_literals;
using ovtest::FakeDevice;
using ovtest::FakeReply;
using ovtest::FakeUsbmuxd;

// One fake daemon, pointed to through USBMUXD_SOCKET_ADDRESS, and an app peer behind it.
class UsbmuxTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Counted before the daemon and the app open their sockets, so TearDown has to close those
        // before it compares.
        descriptorsBefore = ovtest::openDescriptorCount();
        ASSERT_TRUE(daemon.start());
        ASSERT_TRUE(app.start());
        // The port is known only once the app peer listens, so the order of these starts matters.
        daemon.setTunnelPort(app.port());
        env = std::make_unique<ovtest::ScopedEnvironment>(ov::usbmux::kSocketVariable, daemon.address());
    }
    void TearDown() override {
        env.reset();
        daemon.stop();
        app.stop();
        // No socket of the client may outlive a call (fixture's own are closed by now).
        EXPECT_EQ(ovtest::openDescriptorCount(), descriptorsBefore);
    }

    // openUSB, closing a returned tunnel; the fake daemon's side is waited for.
    int attempt() {
        const int r = ov::openUSB();
        // The descriptor is closed but its number still returned: for the caller a result of 0 or
        // more means success and is no longer usable.
        if (r >= 0) ::close(r);
        // Without this wait the next case could begin while the daemon is still busy with this
        // client.
        ovtest::waitUntil([&] { return daemon.openClients() == 0; }, 3000ms);
        return r;
    }

    int descriptorsBefore = 0;
    FakeUsbmuxd daemon;
    // The peer is told to send no greeting, so the first bytes a test reads from the tunnel are
    // those it sent itself.
    ovtest::AppPeer app{[] {
        ovtest::AppPeerOptions o;
        o.greeting = ovtest::AppPeerOptions::Greeting::None;
        return o;
    }()};
    // Held by pointer because it can be made only once the daemon has an address, and must be
    // undone before the daemon stops.
    std::unique_ptr<ovtest::ScopedEnvironment> env;
};

struct ListCase {
    const char* name;
    std::vector<FakeDevice> devices;
    int expected;            // result, or 0 for "a tunnel"
    uint64_t connectedId;    // DeviceID the Connect must carry when a tunnel is expected
};

TEST_F(UsbmuxTest, DeviceListsGiveTheirResults) {
    // Only entries of type USB count, wherever they stand in the list, and there must be exactly
    // one. Two are an error and not a choice: devices 1 and 2 give SeveralDevices, with or without
    // a network device between them.
    const ListCase cases[] = {
        {"empty list", {}, ov::usbmux::NoDevice, 0},
        {"only a network device", {{7, "Network"}}, ov::usbmux::NoDevice, 0},
        {"one USB device", {{5, "USB"}}, 0, 5},
        {"network then USB", {{9, "Network"}, {4, "USB"}}, 0, 4},
        {"USB then network", {{4, "USB"}, {9, "Network"}}, 0, 4},
        {"two USB devices", {{1, "USB"}, {2, "USB"}}, ov::usbmux::SeveralDevices, 0},
        {"USB, network, USB", {{1, "USB"}, {3, "Network"}, {2, "USB"}}, ov::usbmux::SeveralDevices, 0},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The daemon records requests across cases, and the check below expects just the two of
        // this attempt: the list, then the Connect.
        daemon.clearRequests();
        daemon.setDevices(c.devices);
        const int r = attempt();
        if (c.expected == 0) {
            EXPECT_GE(r, 0);
            const auto seen = daemon.requests();
            ASSERT_EQ(seen.size(), 2u);
            EXPECT_EQ(seen[1].messageType, "Connect");
            EXPECT_TRUE(seen[1].hasDeviceId);
            EXPECT_EQ(seen[1].deviceId, c.connectedId);
            EXPECT_TRUE(seen[1].hasPort);
            EXPECT_EQ(seen[1].port, 3001u);
        } else {
            EXPECT_EQ(r, c.expected);
            // With no device or several, the client must stop after the list and not try one of
            // them.
            EXPECT_EQ(daemon.requestCount("Connect"), 0);
        }
    }
}

TEST_F(UsbmuxTest, RequestsAreXmlWithTheClientKeysAndAFreshConnectionEach) {
    daemon.setDevices({{5, "USB"}});
    ASSERT_GE(attempt(), 0);
    const auto seen = daemon.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].messageType, "ListDevices");
    for (const auto& r : seen) {
        EXPECT_TRUE(r.xml);
        // Version 1, type 8 and tag 1 are also what a reply must carry, as
        // MalformedListRepliesAreNoList shows by changing one at a time. The tag does not count up
        // from one request to the next.
        EXPECT_EQ(r.version, 1u);
        EXPECT_EQ(r.type, 8u);
        EXPECT_EQ(r.tag, 1u);
        EXPECT_EQ(r.clientVersion, "Tidewell");
        EXPECT_EQ(r.progName, "Tidewell");
        EXPECT_EQ(r.libVersion, 3u);
    }
}

TEST_F(UsbmuxTest, TunnelCarriesBytesBothWays) {
    daemon.setDevices({{5, "USB"}});
    // Called directly, since attempt() would close the tunnel before it could be used.
    const int t = ov::openUSB();
    ASSERT_GE(t, 0);
    auto conn = app.connection(0, 2000ms);
    ASSERT_TRUE(conn);
    ASSERT_TRUE(conn->send(ov::upstreamWord(ov::tags::TWR1, 0)));
    uint8_t word[8];
    EXPECT_TRUE(ovtest::readExactly(t, word, 8, 2000ms));
    EXPECT_EQ(ov::decodeUpstream(word), ov::upstreamWord(ov::tags::TWR1, 0));
    uint8_t header[56] = {};
    ov::encodeHeader(ov::routeStateMessage(1, 9), header);
    ASSERT_TRUE(ovtest::sendAllBytes(t, header, sizeof header));
    EXPECT_TRUE(conn->waitForControl(1, 2000ms));
    EXPECT_EQ(conn->control().at(0).header.sequence, 9u);
    ::close(t);
    // Closing the client's end has to reach the app through the daemon, or the app would keep a
    // dead connection.
    EXPECT_TRUE(conn->waitForClose(2000ms));
    conn.reset();
    app.stop();
}

struct ReplyCase {
    const char* name;
    FakeReply reply;
    int expected;
};

TEST_F(UsbmuxTest, ConnectRepliesGiveTheirResults) {
    FakeReply numberAsText = FakeReply::message(ovtest::stringEntryXml("Number", "0"));
    FakeReply binaryRefusal = FakeReply::message(ovtest::resultXml(2), true);
    FakeReply binaryOk = FakeReply::message(ovtest::resultXml(0), true);
    // Number is compared at its full 64 bits: 2^32 + 2 cut to 32 bits would be 2 and look like a
    // missing device, but it must give Refused. A Number that is absent or of the wrong type
    // counts as no reply. The silent case ends only because the client stops waiting.
    const ReplyCase cases[] = {
        {"Number 0", FakeReply::message(ovtest::resultXml(0)), 0},
        {"Number 0 as a binary plist", binaryOk, 0},
        {"Number 2: device not found", FakeReply::message(ovtest::resultXml(2)), ov::usbmux::NoDevice},
        {"Number 2 as a binary plist", binaryRefusal, ov::usbmux::NoDevice},
        {"Number 3: app not listening", FakeReply::message(ovtest::resultXml(3)), ov::usbmux::Refused},
        {"Number 1", FakeReply::message(ovtest::resultXml(1)), ov::usbmux::Refused},
        {"Number 2^32 + 2", FakeReply::message(ovtest::resultXml((1ull << 32) + 2)), ov::usbmux::Refused},
        {"no Number", FakeReply::message(ovtest::stringEntryXml("MessageType", "Result")), ov::usbmux::NoConnectReply},
        {"Number as a string", numberAsText, ov::usbmux::NoConnectReply},
        {"daemon closes", FakeReply::close(), ov::usbmux::NoConnectReply},
        {"daemon silent", FakeReply::silent(), ov::usbmux::NoConnectReply},
    };
    daemon.setDevices({{5, "USB"}});
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.name);
        daemon.setConnectReply(c.reply);
        const int r = attempt();
        if (c.expected == 0) EXPECT_GE(r, 0);
        else EXPECT_EQ(r, c.expected);
    }
}

TEST_F(UsbmuxTest, AppNotListeningIsRefused) {
    daemon.setDevices({{5, "USB"}});
    app.stop(); // the fake daemon answers 3, as a device does for a closed port
    EXPECT_EQ(attempt(), ov::usbmux::Refused);
}

// Packs the four header fields with the low byte first: byte i comes from field i / 4, shifted by
// 8 * (i % 4), so length 100 becomes 64 00 00 00 in hex. The length is taken as given and not
// worked out from the body, so a test can make it lie.
std::string withHeader(uint32_t length, uint32_t version, uint32_t type, uint32_t tag, const std::string& body) {
    std::string out(16, '\0');
    const uint32_t f[4] = {length, version, type, tag};
    for (int i = 0; i < 16; ++i) out[size_t(i)] = char(f[i / 4] >> (8 * (i % 4)));
    return out + body;
}

TEST_F(UsbmuxTest, MalformedListRepliesAreNoList) {
    // A list that would succeed as it is, so a changed header field is the one reason for a
    // refusal.
    const std::string good = ovtest::deviceListXml({{5, "USB"}});
    auto overridden = [&](auto set) {
        FakeReply r = FakeReply::message(good);
        set(r);
        return r;
    };
    // Length 15 is below the 16-byte header, and subtracting 16 from it without a sign would give
    // 4294967295 body bytes. Too long a length and a cut header leave the client waiting for bytes
    // that never come. The last row is a good reply and shows that a binary list is read too.
    const ReplyCase cases[] = {
        {"daemon closes", FakeReply::close(), ov::usbmux::NoDeviceList},
        {"daemon silent", FakeReply::silent(), ov::usbmux::NoDeviceList},
        {"version 0", overridden([](FakeReply& r) { r.version = 0; }), ov::usbmux::NoDeviceList},
        {"version 2", overridden([](FakeReply& r) { r.version = 2; }), ov::usbmux::NoDeviceList},
        {"type 7", overridden([](FakeReply& r) { r.type = 7; }), ov::usbmux::NoDeviceList},
        {"tag 2", overridden([](FakeReply& r) { r.tag = 2; }), ov::usbmux::NoDeviceList},
        {"length 15", overridden([](FakeReply& r) { r.length = 15; }), ov::usbmux::NoDeviceList},
        {"length 16, no body", FakeReply::raw(withHeader(16, 1, 8, 1, "")), ov::usbmux::NoDeviceList},
        {"length beyond the body", FakeReply::raw(withHeader(16 + 4000, 1, 8, 1, good)), ov::usbmux::NoDeviceList},
        {"header cut short", FakeReply::raw(withHeader(100, 1, 8, 1, "").substr(0, 9)), ov::usbmux::NoDeviceList},
        {"body not a plist", FakeReply::message("this is no property list"), ov::usbmux::NoDeviceList},
        {"XML cut in half", FakeReply::message(good.substr(0, good.size() / 2)), ov::usbmux::NoDeviceList},
        {"root is an array", FakeReply::message("<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>"),
         ov::usbmux::NoDeviceList},
        {"no DeviceList", FakeReply::message(ovtest::resultXml(0)), ov::usbmux::NoDeviceList},
        {"DeviceList is a string", FakeReply::message(ovtest::stringEntryXml("DeviceList", "USB")),
         ov::usbmux::NoDeviceList},
        {"binary plist list", FakeReply::message(good, true), 0},
    };
    // The last row goes on to a Connect for device 5, so the daemon holds the same device that the
    // preset list names.
    daemon.setDevices({{5, "USB"}});
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.name);
        daemon.setListReply(c.reply);
        const int r = attempt();
        if (c.expected == 0) EXPECT_GE(r, 0);
        else EXPECT_EQ(r, c.expected);
    }
}

TEST_F(UsbmuxTest, EntriesOfTheWrongShapeAreIgnored) {
    // Five entries that must be skipped come before the one good entry: a bare string, Properties
    // as a string, a numeric type, "usb" in lower case, and no Properties. Were one of them taken
    // for a USB device, the result would be SeveralDevices and not a tunnel to 6.
    const char* xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>DeviceList</key><array>
  <string>USB</string>
  <dict><key>DeviceID</key><integer>1</integer><key>Properties</key><string>USB</string></dict>
  <dict><key>DeviceID</key><integer>2</integer><key>Properties</key><dict>
    <key>ConnectionType</key><integer>1</integer></dict></dict>
  <dict><key>DeviceID</key><integer>3</integer><key>Properties</key><dict>
    <key>ConnectionType</key><string>usb</string></dict></dict>
  <dict><key>DeviceID</key><integer>4</integer></dict>
  <dict><key>DeviceID</key><integer>6</integer><key>Properties</key><dict>
    <key>ConnectionType</key><string>USB</string></dict></dict>
</array></dict></plist>)";
    daemon.setDevices({{6, "USB"}});
    daemon.setListReply(FakeReply::message(xml));
    EXPECT_GE(attempt(), 0);
    const auto seen = daemon.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].deviceId, 6u);
}

TEST_F(UsbmuxTest, UsbEntryWithoutDeviceIdIsNoUsableList) {
    const char* xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>DeviceList</key><array>
  <dict><key>Properties</key><dict><key>ConnectionType</key><string>USB</string></dict></dict>
</array></dict></plist>)";
    daemon.setListReply(FakeReply::message(xml));
    // Unlike the entries skipped above, this one does count as a USB device, so the missing id
    // spoils the whole list and the result is not NoDevice.
    EXPECT_EQ(attempt(), ov::usbmux::NoDeviceList);
    EXPECT_EQ(daemon.requestCount("Connect"), 0);
}

// A list reply padded with a long string to an exact total length (header included).
std::string paddedList(size_t total) {
    const std::string plain = ovtest::deviceListXml({{5, "USB"}});
    auto withPadding = [&](size_t pad) {
        // Parsed anew on each call, so the second padding does not build on the first.
        ov::platform::PropertyList list = ov::platform::PropertyList::parse(plain.data(), plain.size());
        list.setString("Padding", std::string(pad, 'p').c_str());
        std::string xml;
        list.toXML(xml);
        return xml;
    };
    const size_t base = withPadding(0).size();
    // Each 'p' adds one byte to the XML, so the padding is what the header and the unpadded text
    // leave over: with a base of 700, 1048576 - 16 - 700 = 1047860. The total must be at least
    // base + 16, or the subtraction wraps.
    return withPadding(total - 16 - base);
}

TEST_F(UsbmuxTest, ReplyLengthLimitIsOneMebibyte) {
    const std::string largest = paddedList(ov::usbmux::kMaxMessage);
    ASSERT_EQ(largest.size() + 16, ov::usbmux::kMaxMessage);
    daemon.setDevices({{5, "USB"}});
    daemon.setListReply(FakeReply::message(largest));
    EXPECT_GE(attempt(), 0) << "a reply of exactly 1,048,576 bytes is read";

    // One byte more is refused from the header alone: no buffer of that size is ever made.
    FakeReply over = FakeReply::message(largest + " ");
    // The extra byte is a space after the closing tag, so the text is still good XML and the
    // length is the one thing wrong with it.
    daemon.setListReply(over);
    // Reset after the large strings above are built, and watched around openUSB() alone, so the
    // test's own megabyte is not counted.
    largestAllocation = 0;
    trackAllocations = true;
    const int r = ov::openUSB();
    trackAllocations = false;
    if (r >= 0) ::close(r);
    EXPECT_EQ(r, ov::usbmux::NoDeviceList);
    EXPECT_LT(largestAllocation, size_t(65536));

    FakeReply huge = FakeReply::message(ovtest::deviceListXml({{5, "USB"}}));
    // The length claims 4294967295 bytes over a small body. Read as a signed number it would be -1
    // and pass a check against the upper limit.
    huge.length = 0xFFFFFFFFu;
    daemon.setListReply(huge);
    EXPECT_EQ(attempt(), ov::usbmux::NoDeviceList);
}

TEST_F(UsbmuxTest, UnreachableDaemonIsMinusOne) {
    const std::string missing = "UNIX:" + daemon.path() + ".absent";
    const std::string longPath = "UNIX:/" + std::string(200, 'x');
    // In order: no socket at that path, an empty path, a TCP address, a path without the UNIX:
    // prefix, and a path of 201 characters, more than a Unix socket address can hold (108 bytes on
    // Linux).
    const char* settings[] = {missing.c_str(), "UNIX:", "TCP:127.0.0.1:27015", "/var/run/usbmuxd", longPath.c_str()};
    for (const char* s : settings) {
        SCOPED_TRACE(s);
        ovtest::ScopedEnvironment e(ov::usbmux::kSocketVariable, s);
        EXPECT_EQ(ov::mux(), -1);
        EXPECT_EQ(ov::openUSB(), ov::usbmux::Unreachable);
    }
    // A setting that cannot be used must not make the client fall back to another daemon, such as
    // the fixture's, which is still running.
    EXPECT_EQ(daemon.requests().size(), 0u);
}

TEST_F(UsbmuxTest, RequestOnABadSocketFails) {
    ov::platform::PropertyList list = ov::platform::PropertyList::dictionary();
    list.setString("MessageType", "ListDevices");
    EXPECT_TRUE(ov::request(-1, list).empty());
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    ::close(pair[1]); // peer gone: the send fails without a signal
    // request() leaves the descriptor open even when it fails; closing it is up to the caller.
    EXPECT_TRUE(ov::request(pair[0], list).empty());
    ::close(pair[0]);
}

// The real daemon, with nothing attached: its replies parse, and openUSB reports no device.
TEST(RealUsbmuxd, NoDeviceAttachedGivesMinusThree) {
    if (!ovtest::RealUsbmuxd::installed()) GTEST_SKIP() << "usbmuxd is not installed (" << ovtest::RealUsbmuxd::kBinary << ")";
    const int before = ovtest::openDescriptorCount();
    {
        // The inner scope stops the daemon and restores the variable before the descriptors are
        // counted again.
        ovtest::RealUsbmuxd real;
        ASSERT_TRUE(real.start()) << real.error();
        ovtest::ScopedEnvironment e(ov::usbmux::kSocketVariable, real.address());

        const int s = ov::mux();
        ASSERT_GE(s, 0);
        ov::platform::PropertyList list = ov::platform::PropertyList::dictionary();
        list.setString("MessageType", "ListDevices");
        const ov::platform::PropertyList reply = ov::request(s, list);
        ::close(s);
        ASSERT_TRUE(reply.node().isDictionary());
        EXPECT_TRUE(reply.node().get("DeviceList").isArray());
        // The list is there but empty, which is what separates NoDevice from NoDeviceList.
        EXPECT_EQ(reply.node().get("DeviceList").size(), 0u);

        // Asked for a device it does not know, the real daemon answers Number 2.
        const int t = ov::mux();
        ASSERT_GE(t, 0);
        ov::platform::PropertyList connect = ov::platform::PropertyList::dictionary();
        connect.setString("MessageType", "Connect");
        // The list was just seen to be empty, so any id is unknown to the daemon.
        connect.setInteger("DeviceID", 4242);
        connect.setInteger("PortNumber", ov::usbmux::kAppPort);
        const ov::platform::PropertyList refused = ov::request(t, connect);
        ::close(t);
        uint64_t number = 0;
        ASSERT_TRUE(refused.node().get("Number").integer(number));
        EXPECT_EQ(number, ov::usbmux::kDeviceNotFound);

        EXPECT_EQ(ov::openUSB(), ov::usbmux::NoDevice);
    }
    EXPECT_EQ(ovtest::openDescriptorCount(), before);
}

} // namespace
