#include "agent/core/program_folder.h"

#include <cstdlib>
#include <system_error>

namespace kwm {
namespace {

std::string withoutTrailingSlash(std::string s) {
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

}  // namespace

std::string programFolder() {
    if (const char* dir = std::getenv("KWM_PROGRAM_DIR"); dir && *dir) return withoutTrailingSlash(dir);
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::filesystem::current_path(ec).string();
    return exe.parent_path().string();
}

std::string programFolderText() { return programFolder() + "\\"; }

std::filesystem::path toFsPath(std::string_view agentPath) {
    std::string p(agentPath);
    for (char& c : p)
        if (c == '\\') c = '/';
    // "<folder>\" & name gives "//" only when the folder is the root.
    std::string out;
    for (char c : p)
        if (!(c == '/' && !out.empty() && out.back() == '/')) out += c;
    return out;
}

}  // namespace kwm
