// Shared test pieces: a temporary program folder and an agent on a headless window.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "agent/core/agent.h"
#include "agent/core/window.h"
#include "platform/dialogs/dialogs.h"

namespace kwm::test {

/// A fresh folder that KWM_PROGRAM_DIR (and the registry folder) point at for one test.
class TempProgramFolder {
public:
    TempProgramFolder() {
        std::random_device rd;
        path_ = std::filesystem::temp_directory_path() / ("kwm-test-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(path_ / "registry");
        ::setenv("KWM_PROGRAM_DIR", path_.c_str(), 1);
        ::setenv("RAVELIN_REGISTRY_DIR", (path_ / "registry").c_str(), 1);
    }
    ~TempProgramFolder() {
        ::unsetenv("KWM_PROGRAM_DIR");
        ::unsetenv("RAVELIN_REGISTRY_DIR");
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }
    std::string read(const std::string& name) const {
        std::ifstream in(path_ / name, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void write(const std::string& name, const std::string& bytes) const {
        std::ofstream(path_ / name, std::ios::binary) << bytes;
    }

private:
    std::filesystem::path path_;
};

/// An agent of the given minor number with a headless window and scripted dialogs.
struct TestAgent {
    explicit TestAgent(int minor = 0, std::string commandLine = {})
        : agent(window, dialogs, Version{4, minor, 28}, "KWM", std::move(commandLine)) {}
    HeadlessWindow window;
    platform::dialogs::ScriptedDialogs dialogs;
    Agent agent;
};

}  // namespace kwm::test
