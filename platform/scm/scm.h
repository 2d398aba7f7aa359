// The service control manager. The service database is the registry layer's
// HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\<name>. Running services are kept by the
// project's manager program `ravelin-scm` (start, stop, interrogate, query): one manager process
// per started service owns the service process, hands it to its dispatcher through an inherited
// socket, passes it controls from a Unix socket in $RAVELIN_SCM_DIR (default
// $XDG_RUNTIME_DIR/ravelin-scm or /tmp/ravelin-scm-<uid>, owner only) and records every status
// report in <name>.status there. All calls return Win32 codes (0 on success).
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::scm {

inline constexpr const char* kServicesKey = "SYSTEM\\CurrentControlSet\\Services";

enum : uint32_t {
    SERVICE_WIN32_OWN_PROCESS = 0x10,
    SERVICE_INTERACTIVE_PROCESS = 0x100,
    SERVICE_AUTO_START = 2,
    SERVICE_DEMAND_START = 3,
    SERVICE_ERROR_NORMAL = 1,

    SERVICE_STOPPED = 1,
    SERVICE_START_PENDING = 2,
    SERVICE_STOP_PENDING = 3,
    SERVICE_RUNNING = 4,

    SERVICE_ACCEPT_STOP = 1,
    SERVICE_CONTROL_STOP = 1,
    SERVICE_CONTROL_INTERROGATE = 4,
};

enum : long {
    ERROR_INVALID_SERVICE_CONTROL = 1052,
    ERROR_SERVICE_REQUEST_TIMEOUT = 1053,
    ERROR_SERVICE_ALREADY_RUNNING = 1056,
    ERROR_SERVICE_DOES_NOT_EXIST = 1060,
    ERROR_SERVICE_CANNOT_ACCEPT_CTRL = 1061,
    ERROR_SERVICE_NOT_ACTIVE = 1062,
    ERROR_FAILED_SERVICE_CONTROLLER_CONNECT = 1063,
    ERROR_SERVICE_SPECIFIC_ERROR = 1066,
    ERROR_PROCESS_ABORTED = 1067,
    ERROR_SERVICE_EXISTS = 1073,
};

struct ServiceStatus {
    uint32_t serviceType = 0;
    uint32_t currentState = SERVICE_STOPPED;
    uint32_t controlsAccepted = 0;
    uint32_t win32ExitCode = 0;
    uint32_t serviceSpecificExitCode = 0;
    uint32_t checkPoint = 0;
    uint32_t waitHint = 0;
};

struct ServiceConfig {
    std::string name;
    std::string displayName;
    uint32_t serviceType = SERVICE_WIN32_OWN_PROCESS;
    uint32_t startType = SERVICE_DEMAND_START;
    uint32_t errorControl = SERVICE_ERROR_NORMAL;
    std::string imagePath;              // a command line: program path (quoted) and arguments
    std::string loadOrderGroup;         // empty: none
    std::vector<std::string> dependencies;
    std::string account = "LocalSystem";  // recorded; services run as the manager's account
};

// --- the manager side -------------------------------------------------------------------------

/// OpenSCManager: the service database can be opened for full access.
long openSCManager();
/// CreateService; ERROR_SERVICE_EXISTS when the name is taken.
long createService(const ServiceConfig& config);
/// OpenService; ERROR_SERVICE_DOES_NOT_EXIST when not installed.
long openService(std::string_view name);
/// DeleteService: removes the service's key.
long deleteService(std::string_view name);
/// ControlService: ERROR_SERVICE_NOT_ACTIVE when it does not run, ERROR_SERVICE_CANNOT_ACCEPT_CTRL
/// when its current status does not accept the control; `status` is its status afterwards.
long controlService(std::string_view name, uint32_t control, ServiceStatus& status);
/// QueryServiceStatus; a service that does not run reports its last stopped status.
long queryServiceStatus(std::string_view name, ServiceStatus& status);
/// The status reports of the current or last run, oldest first.
std::vector<ServiceStatus> statusHistory(std::string_view name);
/// The manager's runtime folder (created owner-only when missing).
std::filesystem::path runtimeDir();

// --- the service side ---------------------------------------------------------------------------

using ServiceMainFunction = std::function<void(const std::vector<std::string>& args)>;
using HandlerFunction = std::function<void(uint32_t control)>;
using StatusHandle = int;

/// StartServiceCtrlDispatcher for a process with one service: connects to the manager that
/// started this process, runs `serviceMain` in a thread of its own with the start arguments
/// (the service name first), calls the handler for each control on this thread and returns once
/// `serviceMain` has returned. ERROR_FAILED_SERVICE_CONTROLLER_CONNECT when not started by it.
long startServiceCtrlDispatcher(std::string_view name, ServiceMainFunction serviceMain);
/// RegisterServiceCtrlHandler: 0 and a handle, or a Win32 code.
long registerServiceCtrlHandler(std::string_view name, HandlerFunction handler, StatusHandle& handle);
/// SetServiceStatus.
long setServiceStatus(StatusHandle handle, const ServiceStatus& status);

}  // namespace platform::scm
