/*
 * Takes the place of getaddrinfo: stalls() picks the lookups to hold up, and the rest are
 * forwarded to the next definition. Held lookups sleep on one condition variable until a release
 * changes the generation or their limit runs out, and fail with EAI_AGAIN either way. One mutex
 * guards the generation and both counters.
 */
#include "platform/StalledResolver.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <netdb.h>
#include <string_view>
#include <arpa/inet.h>

namespace {

using GetAddrInfo = int (*)(const char*, const char*, const addrinfo*, addrinfo**);

// A lookup that waits longer than this fails anyway, so that a test of a fault still ends.
constexpr std::chrono::seconds kLongestWait{20};

std::mutex mutex;
// Never destroyed: a lookup may still wait on it while the program exits.
std::condition_variable& released = *new std::condition_variable;
// Each waiter compares this with the value it saw on entry, so a release ends the waits already
// begun but not later ones.
unsigned long generation = 0;
int started = 0;
int waiting = 0;

bool numeric(const char* node) {
    unsigned char address[16];
    return ::inet_pton(AF_INET, node, address) == 1 || ::inet_pton(AF_INET6, node, address) == 1;
}

bool stalls(const char* node, std::chrono::milliseconds& limit) {
    if (node == nullptr) return false;
    if (const char* seconds = std::getenv("TIDEWELL_STALL_SECONDS")) {
        // Fractions count: "0.5" gives 500 ms; text that is not a number gives 0, so the lookup
        // fails at once.
        limit = std::chrono::milliseconds(static_cast<long long>(std::atof(seconds) * 1000));
        return !numeric(node);
    }
    constexpr std::string_view suffix = ".stalled.test";
    const std::string_view name(node);
    limit = kLongestWait;
    return name.size() >= suffix.size() && name.substr(name.size() - suffix.size()) == suffix;
}

} // namespace

extern "C" {

int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** result) {
    std::chrono::milliseconds limit{};
    if (!stalls(node, limit)) {
        // RTLD_NEXT skips this definition, which would otherwise call itself.
        static const auto next = reinterpret_cast<GetAddrInfo>(::dlsym(RTLD_NEXT, "getaddrinfo"));
        return next ? next(node, service, hints, result) : EAI_FAIL;
    }
    std::unique_lock lock(mutex);
    ++started;
    ++waiting;
    const unsigned long mine = generation;
    // Sleeping gives up the mutex, so other lookups and the release can get in.
    released.wait_for(lock, limit, [&] { return generation != mine; });
    --waiting;
    return EAI_AGAIN;
}

int stalledResolverStarted() {
    std::lock_guard lock(mutex);
    return started;
}

int stalledResolverWaiting() {
    std::lock_guard lock(mutex);
    return waiting;
}

void stalledResolverRelease() {
    std::lock_guard lock(mutex);
    ++generation;
    released.notify_all();
}

} // extern "C"
