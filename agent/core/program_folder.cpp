#include "agent/core/program_folder.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace kwm {

std::string programFolder() {
    if (const char* dir = std::getenv("KWM_PROGRAM_DIR"); dir && *dir) {
        std::string s = dir;
        while (s.size() > 1 && s.back() == '/') s.pop_back();
        return s;
    }
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::filesystem::current_path(ec).string();
    return exe.parent_path().string();
}

}  // namespace kwm
