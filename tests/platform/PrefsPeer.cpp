// The second process of the preferences and notification tests. It inherits XDG_CONFIG_HOME and
// XDG_RUNTIME_DIR from the test and uses the plug-in's own domain.
//
//   prefs_peer set-int KEY VALUE      write an integer
//   prefs_peer get-int KEY VALUE      exit 0 when, after synchronising, KEY holds VALUE
//   prefs_peer post NAME              post a notification
//   prefs_peer wait-post NAME MS      register, print "ready", exit 0 once a post is seen
//   prefs_peer hammer KEY N           write KEY = 1..N and "shared" = "KEY:i" each time
//
// Exit codes: 0 success, 1 failed call, 2 usage, 3 wrong value, 4 timed out.

#include "platform/Notifications.h"
#include "platform/Preferences.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

using ov::platform::Preferences;
using ov::platform::PrefValue;
namespace notify = ov::platform::notify;

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    std::string cmd = argv[1];
    if (cmd == "set-int" && argc == 4) {
        Preferences p;
        return p.setValue(argv[2], PrefValue::integer(std::atoll(argv[3]))) ? 0 : 1;
    }
    if (cmd == "get-int" && argc == 4) {
        Preferences p;
        if (!p.synchronize()) return 1;
        return p.copyValue(argv[2]) == PrefValue::integer(std::atoll(argv[3])) ? 0 : 3;
    }
    if (cmd == "post") return notify::post(argv[2]) == notify::Status::ok ? 0 : 1;
    if (cmd == "wait-post" && argc == 4) {
        int32_t token = -1;
        bool posted = false;
        if (notify::registerCheck(argv[2], token) != notify::Status::ok) return 1;
        if (notify::check(token, posted) != notify::Status::ok || !posted) return 1; // the first check says yes
        std::fputs("ready\n", stdout);
        std::fflush(stdout);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::atoi(argv[3]));
        while (std::chrono::steady_clock::now() < deadline) {
            if (notify::check(token, posted) != notify::Status::ok) return 1;
            if (posted) return notify::cancel(token) == notify::Status::ok ? 0 : 1;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return 4;
    }
    if (cmd == "hammer" && argc == 4) {
        Preferences p;
        std::string key = argv[2];
        int n = std::atoi(argv[3]);
        for (int i = 1; i <= n; ++i) {
            if (!p.setValue(key, PrefValue::integer(i))) return 1;
            if (!p.setValue("shared", PrefValue::string(key + ":" + std::to_string(i)))) return 1;
        }
        return 0;
    }
    return 2;
}
