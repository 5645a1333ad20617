#include "platform/Notifications.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ov::platform::notify {

namespace {

static_assert(std::atomic_ref<uint64_t>::is_always_lock_free, "the shared counter must be address-free");

constexpr int kSlotBits = 7;
constexpr int32_t kSlots = 1 << kSlotBits;
constexpr uint32_t kGenerationMask = (1u << 24) - 1; // keeps tokens positive 32-bit values
constexpr uint64_t kNeverChecked = ~0ull;
constexpr size_t kMaxEncodedName = 200;

enum : uint32_t { kFree = 0, kBusy = 1, kLive = 2 };

// One registration of this process. `state` guards the plain members: they are written only
// by the thread that moved the slot to kBusy, and published by the release store of kLive.
struct Slot {
    std::atomic<uint32_t> state{kFree};
    uint32_t generation = 0;
    uint64_t* counter = nullptr;
    std::atomic<uint64_t> seen{kNeverChecked};
};

Slot slots[kSlots];

std::string runtimeDirectory() {
    std::string dir;
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && xdg[0] == '/')
        dir = std::string(xdg) + "/tidewell-notify";
    else
        dir = "/tmp/tidewell-notify-" + std::to_string(geteuid());
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return {};
    // Another user must not be able to plant or read our counters: a shared /tmp in particular.
    struct stat st{};
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
        (st.st_mode & 077) != 0)
        return {};
    return dir;
}

// The counter's file name: the notification name with every byte outside [A-Za-z0-9._-]
// percent-encoded, so no name can reach outside the directory.
bool encodeName(std::string_view name, std::string& out) {
    static const char hex[] = "0123456789ABCDEF";
    if (name.empty()) return false;
    out = "n-";
    for (unsigned char c : name) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                     c == '-' || c == '_';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
        if (out.size() > kMaxEncodedName) return false;
    }
    out += ".counter";
    return true;
}

Status mapCounter(std::string_view name, uint64_t*& counter) {
    std::string file;
    if (!encodeName(name, file)) return Status::invalidName;
    std::string dir = runtimeDirectory();
    if (dir.empty()) return Status::failed;
    int fd = ::open((dir + "/" + file).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return Status::failed;
    struct stat st{};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    // Extending a fresh file only ever adds zeros, so two processes creating it at once agree.
    if (ok && st.st_size < static_cast<off_t>(sizeof(uint64_t)))
        ok = ::ftruncate(fd, sizeof(uint64_t)) == 0;
    void* p = ok ? ::mmap(nullptr, sizeof(uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
    ::close(fd);
    if (p == MAP_FAILED) return Status::failed;
    counter = static_cast<uint64_t*>(p);
    return Status::ok;
}

Slot* liveSlot(int32_t token) {
    if (token < 0) return nullptr;
    Slot& s = slots[token & (kSlots - 1)];
    // Acquire: pairs with the release store of kLive, so generation and counter are complete.
    if (s.state.load(std::memory_order_acquire) != kLive) return nullptr;
    if (s.generation != (static_cast<uint32_t>(token) >> kSlotBits)) return nullptr;
    return &s;
}

} // namespace

Status registerCheck(std::string_view name, int32_t& token) noexcept {
    token = -1;
    uint64_t* counter = nullptr;
    if (Status st = mapCounter(name, counter); st != Status::ok) return st;
    for (int32_t i = 0; i < kSlots; ++i) {
        Slot& s = slots[i];
        uint32_t expected = kFree;
        // Acquire: pairs with the release store of kFree in cancel, which ended the old use.
        if (!s.state.compare_exchange_strong(expected, kBusy, std::memory_order_acquire, std::memory_order_relaxed))
            continue;
        s.generation = (s.generation + 1) & kGenerationMask;
        s.counter = counter;
        s.seen.store(kNeverChecked, std::memory_order_relaxed);
        token = static_cast<int32_t>((s.generation << kSlotBits) | static_cast<uint32_t>(i));
        // Release: publishes generation, counter and seen to the token's checker.
        s.state.store(kLive, std::memory_order_release);
        return Status::ok;
    }
    ::munmap(counter, sizeof(uint64_t));
    return Status::full;
}

Status check(int32_t token, bool& posted) noexcept {
    posted = false;
    Slot* s = liveSlot(token);
    if (!s) return Status::invalidToken;
    // Acquire: pairs with the poster's release increment, in this process or another.
    uint64_t now = std::atomic_ref<uint64_t>(*s->counter).load(std::memory_order_acquire);
    // Relaxed: `seen` is the token owner's own bookkeeping.
    uint64_t before = s->seen.exchange(now, std::memory_order_relaxed);
    posted = before != now;
    return Status::ok;
}

Status post(std::string_view name) noexcept {
    uint64_t* counter = nullptr;
    if (Status st = mapCounter(name, counter); st != Status::ok) return st;
    // Release: whatever the poster wrote before (a preferences file) is visible to a checker
    // that sees the new count.
    std::atomic_ref<uint64_t>(*counter).fetch_add(1, std::memory_order_release);
    ::munmap(counter, sizeof(uint64_t));
    return Status::ok;
}

Status cancel(int32_t token) noexcept {
    Slot* s = liveSlot(token);
    if (!s) return Status::invalidToken;
    uint32_t expected = kLive;
    if (!s->state.compare_exchange_strong(expected, kBusy, std::memory_order_acquire, std::memory_order_relaxed))
        return Status::invalidToken;
    ::munmap(s->counter, sizeof(uint64_t));
    s->counter = nullptr;
    // Release: the slot's next owner starts after this teardown.
    s->state.store(kFree, std::memory_order_release);
    return Status::ok;
}

} // namespace ov::platform::notify
