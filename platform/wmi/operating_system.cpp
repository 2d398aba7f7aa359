// Win32_OperatingSystem.Win32Shutdown through the power command of the installation.
#include "platform/process/process.h"
#include "platform/wmi/wmi.h"

#include <cstdlib>

namespace platform::wmi {

std::uint32_t win32Shutdown(std::int32_t flags) {
    constexpr std::uint32_t kErrorInvalidFunction = 1, kErrorFileNotFound = 2,
                            kErrorInvalidParameter = 87;
    const char* action = nullptr;
    switch (flags & ~Force) {
    case LogOff: action = "logoff"; break;
    case Shutdown: action = "halt"; break;
    case Reboot: action = "reboot"; break;
    case PowerOff: action = "poweroff"; break;
    default: return kErrorInvalidParameter;
    }
    // No built-in command: a machine shuts down only where the installation says how.
    const char* setting = std::getenv("KWM_POWER_COMMAND");
    if (!setting || !*setting) return kErrorFileNotFound;

    std::vector<std::string> argv{setting, action};
    if (flags & Force) argv.emplace_back("--ignore-inhibitors");
    const process::Finished f = process::run(argv);
    if (f.error != 0) return static_cast<std::uint32_t>(f.error);
    return f.exitCode == 0 ? 0 : kErrorInvalidFunction;
}

}  // namespace platform::wmi
