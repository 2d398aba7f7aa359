// Win32_OperatingSystem.Win32Shutdown through the power command of the installation.
#include "platform/wmi/wmi.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace platform::wmi {
namespace {

constexpr std::uint32_t kErrorInvalidFunction = 1;
constexpr std::uint32_t kErrorFileNotFound = 2;
constexpr std::uint32_t kErrorAccessDenied = 5;
constexpr std::uint32_t kErrorInvalidParameter = 87;

}  // namespace

std::uint32_t win32Shutdown(std::int32_t flags) {
    const char* action = nullptr;
    switch (flags & ~Force) {
    case LogOff: action = "logoff"; break;
    case Shutdown: action = "halt"; break;
    case Reboot: action = "reboot"; break;
    case PowerOff: action = "poweroff"; break;
    default: return kErrorInvalidParameter;
    }
    // No built-in command: a machine shuts down only where the installation names how.
    const char* setting = std::getenv("KWM_POWER_COMMAND");
    if (!setting || !*setting) return kErrorFileNotFound;

    std::vector<std::string> args{setting, action};
    if (flags & Force) args.emplace_back("--ignore-inhibitors");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    int err = posix_spawnp(&pid, setting, nullptr, nullptr, argv.data(), environ);
    if (err == ENOENT || err == ENOTDIR) return kErrorFileNotFound;
    if (err == EACCES || err == EPERM) return kErrorAccessDenied;
    if (err != 0) return kErrorInvalidFunction;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return kErrorInvalidFunction;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : kErrorInvalidFunction;
}

}  // namespace platform::wmi
