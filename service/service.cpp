// service: runs the KARVO web application as a service of the project's service manager.
// It installs and removes itself, runs its body in a console for debugging, and as a service
// starts KARVO.EXE from its own directory and stays running until it is told to stop. It speaks
// to the application only through named events.
#include "platform/eventlog/eventlog.h"
#include "platform/events/events.h"
#include "platform/pause/pause.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "platform/scm/scm.h"
#include "platform/text/cp1252.h"

#include <atomic>
#include <climits>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <pthread.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace scm = platform::scm;
namespace events = platform::events;
namespace reg = platform::registry;

constexpr const char* SZSERVICENAME = "KARVO";
constexpr const char* SZSERVICEDISPLAYNAME = "KARVO Service";
constexpr const char* SZAPPNAME = "KARVO.EXE ";
constexpr const char* SZWATCHDOG = "KARVOWATCHDOG";
constexpr const char* SZSERVERSTOP = "KARVOSERVICESTOP";
constexpr const char* SZAPPSTOP = "KARVOSTOP";
constexpr const char* SZLASTARG = "s";
constexpr long ERROR_MORE_DATA = 234;
constexpr long ERROR_BAD_PATHNAME = 161;
constexpr long ERROR_INSUFFICIENT_BUFFER = 122;

std::atomic<bool> bDebug {false};

// The status record is filled by the service thread and by the control handler's thread.
std::mutex statusMutex;
scm::ServiceStatus ssStatus;
scm::StatusHandle sshStatusHandle = 0;
uint32_t nextCheckPoint = 1;
std::atomic<long> lastLoggedError {0};

// The handler sets the events while the service thread creates, waits on and closes them.
std::mutex eventMutex;
events::Event hServerStopEvent;
events::Event hAppStopEvent;

thread_local long lastError = 0;

std::string serviceKey() { return std::string(scm::kServicesKey) + "\\" + SZSERVICENAME; }

void LogError(const std::string& message) {
    if (bDebug) return;
    lastLoggedError = lastError;
    char head[80];
    snprintf(head, sizeof head, "%s Service Error: %ld", SZSERVICENAME, lastError);
    platform::eventlog::reportEvent(SZSERVICENAME, platform::eventlog::EVENTLOG_ERROR_TYPE, 0, 0,
                                    {head, message});
}

std::string LastErrorText() {
    std::string text = reg::messageText(lastError);
    constexpr size_t bufferSize = 256;
    if (text.empty() || bufferSize < text.size() + 14) return {};
    text.resize(text.size() - 2);  // the line end
    char tail[24];
    snprintf(tail, sizeof tail, " (0x%lx)", static_cast<unsigned long>(lastError));
    return text + tail;
}

bool ReportStatus(uint32_t currentState, uint32_t win32ExitCode, uint32_t specificCode, uint32_t waitHint) {
    if (bDebug) return true;
    std::lock_guard lock(statusMutex);
    ssStatus.controlsAccepted =
        currentState == scm::SERVICE_START_PENDING ? 0u : static_cast<uint32_t>(scm::SERVICE_ACCEPT_STOP);
    ssStatus.currentState = currentState;
    ssStatus.win32ExitCode = win32ExitCode;
    ssStatus.serviceSpecificExitCode = specificCode;
    ssStatus.waitHint = waitHint;
    ssStatus.checkPoint = (currentState == scm::SERVICE_RUNNING || currentState == scm::SERVICE_STOPPED)
                              ? 0
                              : nextCheckPoint++;
    if (specificCode == 32) {
        lastError = 32;
        LogError("The KARVO Service cannot start because the KARVO Application is running.");
    }
    const long rc = scm::setServiceStatus(sshStatusHandle, ssStatus);
    if (rc) lastError = rc;
    return rc == 0;
}

// A registry string of the service as the ANSI call reads it into a buffer of 1024 bytes.
std::string readServiceString(const std::string& key, const char* name) {
    reg::Value v;
    lastError = reg::queryValue(reg::Hive::LocalMachine, key, name, v);
    if (lastError) return {};
    if (v.type != reg::REG_SZ && v.type != reg::REG_EXPAND_SZ) {
        lastError = reg::ERROR_INVALID_DATA;
        return {};
    }
    std::u16string w;
    for (size_t i = 0; i + 1 < v.data.size(); i += 2) {
        const char16_t c = static_cast<char16_t>(v.data[i] | (v.data[i + 1] << 8));
        if (c == 0) break;
        w += c;
    }
    std::string text = platform::text::utf16ToUtf8(w);
    if (platform::text::utf8ToCp1252(text).size() + 1 > 1024) {
        lastError = ERROR_MORE_DATA;
        return {};
    }
    return text;
}

std::string ReadImagePath() { return readServiceString(serviceKey(), "ImagePath"); }
std::string ReadAppParameters() { return readServiceString(serviceKey() + "\\Parameters", "AppParameters"); }

bool StartApplication(const std::string& commandLine, const std::string& directory) {
    // The application is the KARVO.EXE of the service's own directory, nothing found elsewhere;
    // its parameters become an argument vector, read by no shell.
    std::vector<std::string> argv = platform::process::splitCommandLine(commandLine);
    argv[0] = directory + "/" + argv[0];
    const auto started = platform::process::start(argv, {directory, true});
    lastError = started.error;
    return started.error == 0;
}

void ServiceStop() {
    {
        std::lock_guard lock(eventMutex);
        if (hAppStopEvent.valid()) hAppStopEvent.set();
        if (hServerStopEvent.valid()) hServerStopEvent.set();
    }
    fprintf(stderr, "ServiceStop returning\n");
}

void ServiceStart(const std::vector<std::string>& argv) {
    const auto argc = argv.size();
    auto cleanup = [] {
        {
            std::lock_guard lock(eventMutex);
            hServerStopEvent.close();
        }
        platform::pauseSeconds(1);
        ReportStatus(scm::SERVICE_STOPPED, 0, 0, 0);
    };

    {
        events::Event watchdog;
        lastError = events::openEvent(SZWATCHDOG, watchdog);
        if (lastError == 0) {
            watchdog.close();
            ReportStatus(scm::SERVICE_STOPPED, scm::ERROR_SERVICE_SPECIFIC_ERROR, 32, 0);
            return;
        }
    }

    if (!ReportStatus(scm::SERVICE_START_PENDING, 0, 0, 3000)) return cleanup();

    {
        std::lock_guard lock(eventMutex);
        lastError = events::openEvent(SZSERVERSTOP, hServerStopEvent);
        if (lastError) lastError = events::createEvent(SZSERVERSTOP, false, hServerStopEvent);
        if (lastError) return cleanup();
        bool existed = false;
        lastError = events::createEvent(SZAPPSTOP, false, hAppStopEvent, &existed);
        if (lastError) return cleanup();
        hServerStopEvent.reset();
        hAppStopEvent.reset();
    }
    if (!ReportStatus(scm::SERVICE_START_PENDING, 0, 0, 3000)) return cleanup();

    if (bDebug) {
        printf("Service Start: argc %zu argv ", argc);
        for (const auto& a : argv) printf("%s ", a.c_str());
        printf("\n");
        fflush(stdout);
    }

    // The directory comes from the registered image path alone. Without one there is nothing
    // safe to start: the current directory is not a substitute.
    std::string directory = ReadImagePath();
    if (!directory.empty() && directory[0] == '"') directory.erase(0, 1);
    const auto slash = directory.rfind('/');
    if (directory.empty() || slash == std::string::npos || directory[0] != '/') {
        if (!lastError) lastError = ERROR_BAD_PATHNAME;
        LogError("The KARVO Service cannot start the KARVO Application because its directory "
                 "cannot be read from the image path.");
        return cleanup();
    }
    directory.resize(slash == 0 ? 1 : slash);

    std::string commandLine = SZAPPNAME;
    if (argc == 1) {
        commandLine += ReadAppParameters();
    } else {
        for (size_t i = bDebug ? 2 : 1; i < argc; ++i) commandLine += argv[i] + " ";
    }
    commandLine += SZLASTARG;
    if (bDebug) {
        printf("About to exec: cmd [%s] dir [%s]\n", commandLine.c_str(), directory.c_str());
        fflush(stdout);
    }

    const bool started = StartApplication(commandLine, directory);
    if (bDebug) {
        printf("fileexec result %d [%ld]\n", started ? 0 : 1, lastError);
        fflush(stdout);
    }
    if (started && ReportStatus(scm::SERVICE_RUNNING, 0, 0, 0)) {
        if (bDebug) {
            printf("hServerStopEvent %x\n", static_cast<unsigned>(hServerStopEvent.id()));
            fflush(stdout);
        }
        const long result = hServerStopEvent.wait();
        lastError = result == events::WAIT_FAILED ? 6 : 0;
        if (bDebug) {
            printf("Wait for ServerStopEvent result %ld [%ld]\n", result, lastError);
            fflush(stdout);
        }
    }
    cleanup();
}

void ServiceCtrl(uint32_t control) {
    if (control == scm::SERVICE_CONTROL_STOP) {
        ReportStatus(scm::SERVICE_STOP_PENDING, 0, 0, 10000);
        ServiceStop();
        return;
    }
    uint32_t state;
    {
        std::lock_guard lock(statusMutex);
        state = ssStatus.currentState;
    }
    ReportStatus(state, 0, 0, 0);
}

void ServiceMain(const std::vector<std::string>& args) {
    lastError = scm::registerServiceCtrlHandler(SZSERVICENAME, ServiceCtrl, sshStatusHandle);
    if (lastError) return;
    {
        std::lock_guard lock(statusMutex);
        ssStatus.serviceType = scm::SERVICE_WIN32_OWN_PROCESS | scm::SERVICE_INTERACTIVE_PROCESS;
        ssStatus.serviceSpecificExitCode = 0;
    }
    if (ReportStatus(scm::SERVICE_START_PENDING, 0, 0, 3000)) ServiceStart(args);
    ReportStatus(scm::SERVICE_STOPPED, static_cast<uint32_t>(lastLoggedError.load()), 0, 0);
}

void InstallService() {
    char path[512];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path);
    if (n <= 0 || n >= static_cast<ssize_t>(sizeof path)) {
        lastError = n <= 0 ? reg::ERROR_FILE_NOT_FOUND : ERROR_INSUFFICIENT_BUFFER;
        printf("Unable to install %s - %s\n", SZSERVICENAME, LastErrorText().c_str());
        return;
    }
    lastError = scm::openSCManager();
    if (lastError) {
        printf("OpenSCManager failed - %s\n", LastErrorText().c_str());
        return;
    }
    scm::ServiceConfig config;
    config.name = SZSERVICENAME;
    config.displayName = SZSERVICEDISPLAYNAME;
    config.serviceType = scm::SERVICE_WIN32_OWN_PROCESS;
    config.startType = scm::SERVICE_AUTO_START;
    config.errorControl = scm::SERVICE_ERROR_NORMAL;
    config.imagePath = "\"" + std::string(path, static_cast<size_t>(n)) + "\"";
    config.account = "LocalSystem";
    lastError = scm::createService(config);
    if (lastError == 0)
        printf("%s installed.\n", SZSERVICENAME);
    else
        printf("CreateService failed - %s\n", LastErrorText().c_str());
}

void RemoveService() {
    lastError = scm::openSCManager();
    if (lastError) {
        printf("OpenSCManager failed - %s\n", LastErrorText().c_str());
        return;
    }
    lastError = scm::openService(SZSERVICENAME);
    if (lastError) {
        printf("OpenService failed - %s\n", LastErrorText().c_str());
        return;
    }
    scm::ServiceStatus status;
    if (scm::controlService(SZSERVICENAME, scm::SERVICE_CONTROL_STOP, status) == 0) {
        printf("Stopping %s.", SZSERVICENAME);
        fflush(stdout);
        platform::pauseSeconds(1);
        while (scm::queryServiceStatus(SZSERVICENAME, status) == 0 &&
               status.currentState == scm::SERVICE_STOP_PENDING) {
            printf(".");
            fflush(stdout);
            platform::pauseSeconds(1);
        }
        if (status.currentState == scm::SERVICE_STOPPED)
            printf("\n%s stopped.\n", SZSERVICENAME);
        else
            printf("\n%s failed to stop.\n", SZSERVICENAME);
    }
    lastError = scm::deleteService(SZSERVICENAME);
    if (lastError == 0)
        printf("%s removed.\n", SZSERVICENAME);
    else
        printf("DeleteService failed - %s\n", LastErrorText().c_str());
}

void ConsoleCtrlHandler() {
    printf("Stopping %s.\n", SZSERVICENAME);
    fflush(stdout);
    ServiceStop();
}

void DebugService(const std::vector<std::string>& argv) {
    printf("Debugging %s (CTRL-C exits)\n", SZSERVICENAME);
    fflush(stdout);
    // Ctrl+C and Ctrl+Break (SIGINT, SIGQUIT) reach a thread of their own, as console control
    // events do; other signals keep their usual effect.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGQUIT);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([set] {
        while (true) {
            int sig = 0;
            if (sigwait(&set, &sig) == 0) ConsoleCtrlHandler();
        }
    }).detach();
    ServiceStart(argv);
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv, argv + argc);
    if (argc > 1 && (argv[1][0] == '-' || argv[1][0] == '/')) {
        const std::string word = argv[1] + 1;
        if (platform::text::iequals(word, "install")) {
            InstallService();
            return 0;
        }
        if (platform::text::iequals(word, "remove")) {
            RemoveService();
            return 0;
        }
        if (platform::text::iequals(word, "debug")) {
            bDebug = true;
            DebugService(args);
            return 0;
        }
    }
    printf("service -install          to install the %s service\n", SZSERVICENAME);
    printf("service -remove           to remove the %s service\n", SZSERVICENAME);
    printf("service -debug [args]+    to run %s as a console app for debugging\n", SZSERVICENAME);
    printf("\nStartServiceCtrlDispatcher being called.\n");
    printf("This may take several seconds.  Please wait.\n");
    fflush(stdout);
    lastError = scm::startServiceCtrlDispatcher(SZSERVICENAME, ServiceMain);
    if (lastError) LogError("StartServiceCtrlDispatcher failed.");
    return 0;
}
