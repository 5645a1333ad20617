#pragma once
// A private configuration and runtime directory for one test: XDG_CONFIG_HOME and
// XDG_RUNTIME_DIR point into a fresh temporary folder (inherited by child processes) and the
// folder is removed afterwards, so no test touches the user's real preferences.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace testing_support {

class ScratchHome {
public:
    ScratchHome() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tidewell-test-XXXXXX").string();
        if (char* made = ::mkdtemp(pattern.data())) root = made;
        config = root + "/config";
        runtime = root + "/runtime";
        std::filesystem::create_directories(runtime);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    }
    ~ScratchHome() {
        ::unsetenv("XDG_CONFIG_HOME");
        ::unsetenv("XDG_RUNTIME_DIR");
        std::error_code ec;
        if (!root.empty()) std::filesystem::remove_all(root, ec);
    }
    ScratchHome(const ScratchHome&) = delete;
    ScratchHome& operator=(const ScratchHome&) = delete;

    std::string root, config, runtime;
};

} // namespace testing_support
