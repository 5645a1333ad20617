#pragma once
// Notifications by name across the processes of one user: register with a check token, check,
// post, cancel. Stands in for Darwin's notify_register_check / notify_check / notify_post /
// notify_cancel.
//
// Each name has a 64-bit counter in a small shared file of the user's private runtime
// directory ($XDG_RUNTIME_DIR/tidewell-notify, else /tmp/tidewell-notify-<uid>; the directory
// must be the user's own and closed to others, or nothing is registered or posted). A post
// increments the counter; a token sees a post when the counter moved since its last check.
// Nothing is ever delivered as a callback: the owner polls its token.
//
// Thread safety: post may be called from any thread. registerCheck, check and cancel may be
// called from any thread, but one token belongs to one thread at a time: cancelling a token
// while another thread checks that same token is a misuse. No call blocks on another.

#include <cstdint>
#include <string_view>

namespace ov::platform::notify {

enum class Status : uint32_t {
    ok = 0,
    invalidName = 1,  // empty, too long
    invalidToken = 2, // never registered, or cancelled
    failed = 3,       // the shared directory or counter could not be opened
    full = 4,         // every token slot of this process is in use
};

// Registers `name`; on success `token` is 0 or more and the first check reports a post.
// On failure `token` is -1.
Status registerCheck(std::string_view name, int32_t& token) noexcept;

// `posted` = whether a post of the token's name happened since its last check (true on the
// first check after registering). On failure `posted` is false.
Status check(int32_t token, bool& posted) noexcept;

// Tells every registered token of `name`, in any process of this user.
Status post(std::string_view name) noexcept;

// Releases the token; it is invalid afterwards.
Status cancel(int32_t token) noexcept;

} // namespace ov::platform::notify
