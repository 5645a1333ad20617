#pragma once
// Minimal client of the usbmux daemon: find the one USB-attached device and open a byte tunnel
// to the companion app's port on it. Only the link thread calls these; they share no state.
//
// Wire form: every message is a 16-byte header of four little-endian u32 (length including the
// header, version 1, type 8 = property list, tag 1) and an XML property-list body. Replies may
// be XML or binary and are trusted for nothing: every header field is checked, a length over
// 1 MiB is refused before anything is allocated, and every blocking call gives up after the
// socket's 1-second time-outs.

#include "platform/PropertyList.h"

#include <cstdint>

namespace ov {

namespace usbmux {
inline constexpr const char* kDefaultSocket = "/var/run/usbmuxd";
// "UNIX:/path" points the client at another daemon (the Linux client library's convention).
inline constexpr const char* kSocketVariable = "USBMUXD_SOCKET_ADDRESS";
inline constexpr uint32_t kHeaderSize = 16;
inline constexpr uint32_t kMaxMessage = 1048576; // whole reply, header included
inline constexpr uint32_t kVersion = 1;
inline constexpr uint32_t kTypePlist = 8;
inline constexpr uint32_t kTag = 1;
// 3001 is 0x0BB9: the daemon reads it in network order, so the tunnel reaches TCP port 47371.
inline constexpr uint16_t kAppPort = 3001;
inline constexpr uint64_t kDeviceNotFound = 2; // connect reply "Number"

// Result codes of openUSB (and mux's -1); they become the link's USB status.
enum Result : int {
    Unreachable = -1,     // the daemon's socket could not be created or connected
    NoDeviceList = -2,    // list reply missing or without a "DeviceList" array
    NoDevice = -3,        // no USB device listed, or the daemon does not know it
    SeveralDevices = -4,  // more than one USB device listed
    Refused = -5,         // connect answered with another non-zero "Number"
    NoConnectReply = -8,  // connect reply missing or without "Number"
};

// What openUSB makes of the replies (separate so that tests and fuzzers reach them directly).
// The single USB device of a list reply: 0 and its "DeviceID" node, or NoDeviceList, NoDevice
// or SeveralDevices.
int chooseDevice(platform::PlistNode listReply, platform::PlistNode& deviceId) noexcept;
// A connect reply: 0 (tunnel open), NoDevice, Refused or NoConnectReply.
int connectResult(platform::PlistNode connectReply) noexcept;
} // namespace usbmux

// A connected daemon socket (1-second send and receive time-outs), or -1.
int mux();

// One request/reply exchange on a daemon socket. The request is copied and the client keys
// added; returns the reply dictionary, or an empty list on any failure.
platform::PropertyList request(int socket, const platform::PropertyList& request);

// A socket tunnelled to the app's port (>= 0, owned by the caller), or a usbmux::Result.
int openUSB();

} // namespace ov
