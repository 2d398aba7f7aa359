// The wrapper end to end: the real `service` and `ravelin-scm` programs on a private registry,
// runtime folder, event log and event namespace, with a recording KARVO.EXE beside the service.
#include "platform/eventlog/eventlog.h"
#include "platform/events/events.h"
#include "platform/registry/registry.h"
#include "platform/scm/scm.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
namespace scm = platform::scm;
namespace events = platform::events;
namespace reg = platform::registry;
using namespace std::chrono_literals;

namespace {

const std::string kKey = "SYSTEM\\CurrentControlSet\\Services\\KARVO";

struct Child {
    pid_t pid = -1;
    int out = -1;
};

// Starts a program with its standard output on a pipe.
Child spawnProgram(const std::vector<std::string>& argv, const fs::path& cwd = {}) {
    int p[2];
    if (pipe(p) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(p[1], 1);
        close(p[0]);
        close(p[1]);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        std::vector<char*> a;
        for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
        a.push_back(nullptr);
        execv(a[0], a.data());
        _exit(127);
    }
    close(p[1]);
    return {pid, p[0]};
}

std::string readAll(int fd) {
    std::string s;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
    close(fd);
    return s;
}

int waitExit(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Output {
    int exitCode;
    std::string out;
};

Output runProgram(const std::vector<std::string>& argv, const fs::path& cwd = {}) {
    const Child c = spawnProgram(argv, cwd);
    std::string out = readAll(c.out);
    return {waitExit(c.pid), out};
}

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return done();
}

class Service : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/ravelin-service-XXXXXX";
        root = mkdtemp(tmpl);
        app = root / "app";
        fs::create_directories(app);
        fs::copy_file(SERVICE_BINARY, app / "service");
        fs::copy_file(RECORDER_SCRIPT, app / "KARVO.EXE");
        setenv("RAVELIN_REGISTRY_DIR", (root / "registry").c_str(), 1);
        setenv("RAVELIN_SCM_DIR", (root / "run").c_str(), 1);
        setenv("RAVELIN_EVENTLOG_DIR", (root / "log").c_str(), 1);
        setenv("RAVELIN_EVENT_NAMESPACE", root.filename().c_str(), 1);
        setenv("KWM_PAUSE_SCALE", "0.05", 1);
    }
    void TearDown() override {
        if (fs::exists(root / "run" / "karvo.sock")) {  // a test left its service running
            reg::createKey(reg::Hive::LocalMachine, kKey);
            scm::ServiceStatus st;
            scm::controlService("KARVO", scm::SERVICE_CONTROL_STOP, st);
            events::Event stop;
            if (events::openEvent("KARVOSERVICESTOP", stop) == 0) stop.set();
            waitStopped();
        }
        fs::remove_all(root);
    }

    Output service(const std::vector<std::string>& args) {
        std::vector<std::string> argv {(app / "service").string()};
        argv.insert(argv.end(), args.begin(), args.end());
        return runProgram(argv, root);
    }
    Output manager(const std::vector<std::string>& args) {
        std::vector<std::string> argv {SCM_BINARY};
        argv.insert(argv.end(), args.begin(), args.end());
        return runProgram(argv);
    }
    void install() { ASSERT_EQ(service({"-install"}).out, "KARVO installed.\n"); }

    uint32_t state() {
        scm::ServiceStatus st;
        return scm::queryServiceStatus("KARVO", st) == 0 ? st.currentState : 0;
    }
    // Stopped, and its manager gone, so the history is complete.
    bool waitStopped() {
        return waitUntil([&] {
            return state() == scm::SERVICE_STOPPED && !fs::exists(root / "run" / "karvo.sock");
        });
    }
    void startAndWaitRunning(const std::vector<std::string>& args = {}) {
        std::vector<std::string> a {"start", "KARVO"};
        a.insert(a.end(), args.begin(), args.end());
        const Output o = manager(a);
        ASSERT_EQ(o.exitCode, 0) << o.out;
        ASSERT_TRUE(waitUntil([&] { return state() == scm::SERVICE_RUNNING; }));
    }
    // The lines the recorder wrote, once it has finished.
    std::vector<std::string> calls() {
        std::vector<std::string> lines;
        waitUntil([&] {
            std::ifstream in(app / "karvo.calls");
            lines.clear();
            std::string l;
            while (std::getline(in, l)) lines.push_back(l);
            return !lines.empty() && lines.back() == "end";
        });
        return lines;
    }
    void setString(const std::string& key, const char* name, const std::string& value) {
        ASSERT_EQ(reg::createKey(reg::Hive::LocalMachine, key), 0);
        ASSERT_EQ(reg::setValue(reg::Hive::LocalMachine, key, name, reg::REG_SZ, reg::wideStringData(value)), 0);
    }

    fs::path root, app;
};

std::string stringValue(const std::string& key, const char* name) {
    reg::Value v;
    if (reg::queryValue(reg::Hive::LocalMachine, key, name, v) != 0) return "<missing>";
    std::string s;
    for (size_t i = 0; i + 1 < v.data.size() && v.data[i]; i += 2) s += static_cast<char>(v.data[i]);
    return s;
}

uint32_t dwordValue(const std::string& key, const char* name) {
    reg::Value v;
    if (reg::queryValue(reg::Hive::LocalMachine, key, name, v) != 0 || v.data.size() != 4) return 0xffffffff;
    return v.data[0] | v.data[1] << 8 | v.data[2] << 16 | static_cast<uint32_t>(v.data[3]) << 24;
}

const char* kUsage =
    "service -install          to install the KARVO service\n"
    "service -remove           to remove the KARVO service\n"
    "service -debug [args]+    to run KARVO as a console app for debugging\n"
    "\nStartServiceCtrlDispatcher being called.\n"
    "This may take several seconds.  Please wait.\n";

TEST_F(Service, InstallAndRemoveWithTheServiceDatabase) {
    const Output first = service({"/INSTALL"});
    EXPECT_EQ(first.exitCode, 0);
    EXPECT_EQ(first.out, "KARVO installed.\n");
    EXPECT_EQ(stringValue(kKey, "ImagePath"), "\"" + (app / "service").string() + "\"");
    EXPECT_EQ(stringValue(kKey, "DisplayName"), "KARVO Service");
    EXPECT_EQ(stringValue(kKey, "ObjectName"), "LocalSystem");
    EXPECT_EQ(dwordValue(kKey, "Type"), 0x10u);
    EXPECT_EQ(dwordValue(kKey, "Start"), 2u);
    EXPECT_EQ(dwordValue(kKey, "ErrorControl"), 1u);

    EXPECT_EQ(service({"-install"}).out, "CreateService failed - The specified service already exists. (0x431)\n");
    // Not running: the stop request is refused and removal goes straight to the deletion.
    EXPECT_EQ(service({"-Remove"}).out, "KARVO removed.\n");
    EXPECT_EQ(reg::openKey(reg::Hive::LocalMachine, kKey), reg::ERROR_FILE_NOT_FOUND);
    const Output again = service({"-remove"});
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_EQ(again.out, "OpenService failed - The specified service does not exist as an installed service. (0x424)\n");
}

TEST_F(Service, OtherWordsGiveUsageAndTheDispatcherFailsOutsideTheManager) {
    for (const char* word : {"-inst", "-installs", "install", "-debugx"}) {
        const Output o = service({word});
        EXPECT_EQ(o.exitCode, 0);
        EXPECT_EQ(o.out, kUsage) << word;
    }
    EXPECT_EQ(service({}).out, kUsage);
    EXPECT_EQ(reg::openKey(reg::Hive::LocalMachine, kKey), reg::ERROR_FILE_NOT_FOUND);
    const auto log = platform::eventlog::readEntries();
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[0].source, "KARVO");
    EXPECT_EQ(log[0].type, "Error");
    EXPECT_EQ(log[0].strings,
              (std::vector<std::string>{"KARVO Service Error: 1063", "StartServiceCtrlDispatcher failed."}));
}

TEST_F(Service, DebugModeRunsTheApplicationAndStopsOnSigint) {
    install();
    events::Event appStop;
    ASSERT_EQ(events::createEvent("KARVOSTOP", false, appStop), 0);
    const std::string exe = (app / "service").string();
    const Child c = spawnProgram({exe, "-debug", "a", "b c"}, root);
    std::string out;
    char buf[512];
    while (out.find("hServerStopEvent ") == std::string::npos) {
        const ssize_t n = read(c.out, buf, sizeof buf);
        ASSERT_GT(n, 0) << out;
        out.append(buf, static_cast<size_t>(n));
    }
    EXPECT_EQ(calls(), (std::vector<std::string>{"cwd=" + app.string(), "arg=a", "arg=b", "arg=c", "arg=s", "end"}));
    EXPECT_EQ(appStop.wait(0ms), events::WAIT_TIMEOUT);
    kill(c.pid, SIGINT);
    out += readAll(c.out);
    EXPECT_EQ(waitExit(c.pid), 0);

    const std::regex expected(
        "Debugging KARVO \\(CTRL-C exits\\)\n"
        "Service Start: argc 4 argv " + exe + " -debug a b c \n"
        "About to exec: cmd \\[KARVO.EXE a b c s\\] dir \\[" + app.string() + "\\]\n"
        "fileexec result 0 \\[0\\]\n"
        "hServerStopEvent [0-9a-f]+\n"
        "Stopping KARVO.\n"
        "Wait for ServerStopEvent result 0 \\[0\\]\n");
    EXPECT_TRUE(std::regex_match(out, expected)) << out;
    EXPECT_EQ(appStop.wait(0ms), events::WAIT_OBJECT_0);
    EXPECT_TRUE(platform::eventlog::readEntries().empty());
    EXPECT_TRUE(scm::statusHistory("KARVO").empty());
}

TEST_F(Service, DebugModeWithoutImagePathStartsNothingFromTheCurrentDirectory) {
    fs::copy_file(RECORDER_SCRIPT, root / "KARVO.EXE");
    const Output o = service({"-debug"});
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_EQ(o.out, "Debugging KARVO (CTRL-C exits)\nService Start: argc 2 argv " + (app / "service").string() +
                         " -debug \n");
    EXPECT_FALSE(fs::exists(root / "karvo.calls"));
}

TEST_F(Service, WatchdogRefusesTheStart) {
    install();
    events::Event watchdog;
    ASSERT_EQ(events::createEvent("KARVOWATCHDOG", false, watchdog), 0);
    ASSERT_EQ(manager({"start", "KARVO"}).exitCode, 0);
    ASSERT_TRUE(waitStopped());

    const auto h = scm::statusHistory("KARVO");
    ASSERT_EQ(h.size(), 3u);
    EXPECT_EQ(h[0].currentState, scm::SERVICE_START_PENDING);
    EXPECT_EQ(h[0].checkPoint, 1u);
    EXPECT_EQ(h[0].controlsAccepted, 0u);
    EXPECT_EQ(h[1].currentState, scm::SERVICE_STOPPED);
    EXPECT_EQ(h[1].win32ExitCode, 1066u);
    EXPECT_EQ(h[1].serviceSpecificExitCode, 32u);
    EXPECT_EQ(h[2].currentState, scm::SERVICE_STOPPED);
    EXPECT_EQ(h[2].win32ExitCode, 32u);  // the last logged error
    EXPECT_EQ(h[2].serviceType, 0x110u);

    const auto log = platform::eventlog::readEntries();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].strings, (std::vector<std::string>{
                                  "KARVO Service Error: 32",
                                  "The KARVO Service cannot start because the KARVO Application is running."}));
    EXPECT_FALSE(fs::exists(app / "karvo.calls"));
}

TEST_F(Service, OutsideStopEventStopsItAndTheApplicationEndingAloneDoesNot) {
    install();
    events::Event serverStop, appStop;
    ASSERT_EQ(events::createEvent("KARVOSERVICESTOP", true, serverStop), 0);  // set: must be reset
    ASSERT_EQ(events::createEvent("KARVOSTOP", true, appStop), 0);
    startAndWaitRunning();
    EXPECT_EQ(calls(), (std::vector<std::string>{"cwd=" + app.string(), "arg=s", "end"}));
    EXPECT_EQ(serverStop.wait(0ms), events::WAIT_TIMEOUT);
    EXPECT_EQ(appStop.wait(0ms), events::WAIT_TIMEOUT);

    std::this_thread::sleep_for(300ms);  // the application has ended by now
    EXPECT_EQ(state(), scm::SERVICE_RUNNING);
    scm::ServiceStatus st;
    EXPECT_EQ(scm::controlService("KARVO", scm::SERVICE_CONTROL_INTERROGATE, st), 0);
    EXPECT_EQ(st.currentState, scm::SERVICE_RUNNING);

    serverStop.set();
    ASSERT_TRUE(waitStopped());
    EXPECT_EQ(appStop.wait(0ms), events::WAIT_TIMEOUT);

    const auto h = scm::statusHistory("KARVO");
    ASSERT_EQ(h.size(), 7u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(h[i].currentState, scm::SERVICE_START_PENDING);
        EXPECT_EQ(h[i].checkPoint, static_cast<uint32_t>(i + 1));
        EXPECT_EQ(h[i].waitHint, 3000u);
    }
    EXPECT_EQ(h[3].currentState, scm::SERVICE_RUNNING);
    EXPECT_EQ(h[3].checkPoint, 0u);
    EXPECT_EQ(h[3].controlsAccepted, scm::SERVICE_ACCEPT_STOP);
    EXPECT_EQ(h[4].currentState, scm::SERVICE_RUNNING);  // the interrogation
    EXPECT_EQ(h[5].currentState, scm::SERVICE_STOPPED);
    EXPECT_EQ(h[6].currentState, scm::SERVICE_STOPPED);
    EXPECT_EQ(h[6].win32ExitCode, 0u);
    EXPECT_TRUE(platform::eventlog::readEntries().empty());
}

struct CommandCase {
    std::vector<std::string> startArgs;
    const char* appParameters;  // nullptr: none stored
    std::vector<std::string> expected;
};

TEST_F(Service, ApplicationCommandLineFromStartArgumentsOrAppParameters) {
    const CommandCase cases[] = {
        {{}, nullptr, {"s"}},
        {{"p1", "p 2"}, "ignored", {"p1", "p", "2", "s"}},
        {{}, "-x foo", {"-x", "foos"}},  // no trailing blank: runs into the "s"
        {{}, "-x \"a b\" ", {"-x", "a b", "s"}},
        {{}, "$(touch pwned); rm * ", {"$(touch", "pwned);", "rm", "*", "s"}},
    };
    install();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.appParameters ? c.appParameters : "(none)");
        fs::remove(app / "karvo.calls");
        if (c.appParameters) setString(kKey + "\\Parameters", "AppParameters", c.appParameters);
        startAndWaitRunning(c.startArgs);
        std::vector<std::string> expected {"cwd=" + app.string()};
        for (const auto& a : c.expected) expected.push_back("arg=" + a);
        expected.push_back("end");
        EXPECT_EQ(calls(), expected);
        EXPECT_EQ(manager({"stop", "KARVO"}).exitCode, 0);
        ASSERT_TRUE(waitStopped());
    }
    EXPECT_FALSE(fs::exists(app / "pwned"));
}

TEST_F(Service, RemoveOfRunningServicePrintsItsDots) {
    install();
    events::Event appStop;
    ASSERT_EQ(events::createEvent("KARVOSTOP", false, appStop), 0);
    setenv("KWM_PAUSE_SCALE", "1", 1);  // the service takes its full second to stop
    startAndWaitRunning();
    setenv("KWM_PAUSE_SCALE", "0.1", 1);
    const Output o = service({"-remove"});
    EXPECT_TRUE(std::regex_match(o.out, std::regex("Stopping KARVO\\.\\.+\nKARVO stopped\\.\nKARVO removed\\.\n")))
        << o.out;
    EXPECT_EQ(appStop.wait(0ms), events::WAIT_OBJECT_0);
    EXPECT_EQ(reg::openKey(reg::Hive::LocalMachine, kKey), reg::ERROR_FILE_NOT_FOUND);
    const auto h = scm::statusHistory("KARVO");
    ASSERT_GE(h.size(), 3u);
    EXPECT_EQ(h[h.size() - 3].currentState, scm::SERVICE_STOP_PENDING);
    EXPECT_EQ(h[h.size() - 3].waitHint, 10000u);
    EXPECT_EQ(h[h.size() - 3].checkPoint, 4u);
}

TEST_F(Service, StopWhileStartPendingIsRefused) {
    install();
    // Hold the service at its opening of "KARVOSERVICESTOP": an object of that name whose
    // lock another process holds exclusively makes the opener wait.
    const std::string obj = "/ravelin-ev." + std::to_string(geteuid()) + "." + root.filename().string() +
                            ".KARVOSERVICESTOP";
    const int fd = shm_open(obj.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    ASSERT_EQ(manager({"start", "KARVO"}).exitCode, 0);
    ASSERT_TRUE(waitUntil([&] {
        const auto h = scm::statusHistory("KARVO");
        return h.size() == 2 && h[1].checkPoint == 2;
    }));

    const Output refused = manager({"stop", "KARVO"});
    EXPECT_EQ(refused.out, "ControlService failed - The service cannot accept control messages at this time. (1061)\n");
    scm::ServiceStatus st;
    EXPECT_EQ(scm::controlService("KARVO", scm::SERVICE_CONTROL_STOP, st), scm::ERROR_SERVICE_CANNOT_ACCEPT_CTRL);
    EXPECT_EQ(st.currentState, scm::SERVICE_START_PENDING);
    EXPECT_EQ(st.controlsAccepted, 0u);

    shm_unlink(obj.c_str());
    close(fd);
    ASSERT_TRUE(waitUntil([&] { return state() == scm::SERVICE_RUNNING; }));
    EXPECT_EQ(scm::controlService("KARVO", scm::SERVICE_CONTROL_STOP, st), 0);
    EXPECT_EQ(st.currentState, scm::SERVICE_STOP_PENDING);
    EXPECT_TRUE(waitStopped());
}

TEST_F(Service, ManagerRefusesAnUnknownOrRunningService) {
    EXPECT_EQ(manager({"start", "KARVO"}).out,
              "StartService failed - The specified service does not exist as an installed service. (1060)\n");
    install();
    startAndWaitRunning();
    const Output again = manager({"start", "KARVO"});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_EQ(again.out, "StartService failed - An instance of the service is already running. (1056)\n");
}

TEST_F(Service, ImagePathWithoutUsableDirectoryIsLoggedAndNothingStarts) {
    install();
    // Too long for the service's 1024-byte read, though the manager can still start it.
    setString(kKey, "ImagePath", "\"" + (app / "service").string() + "\" " + std::string(1100, 'x'));
    ASSERT_EQ(manager({"start", "KARVO"}).exitCode, 0);
    ASSERT_TRUE(waitStopped());
    const auto log = platform::eventlog::readEntries();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].strings[0], "KARVO Service Error: 234");
    const auto h = scm::statusHistory("KARVO");
    ASSERT_FALSE(h.empty());
    EXPECT_EQ(h.back().currentState, scm::SERVICE_STOPPED);
    EXPECT_EQ(h.back().win32ExitCode, 234u);
    EXPECT_FALSE(fs::exists(app / "karvo.calls"));
}

TEST_F(Service, MissingApplicationEndsStoppedWithoutLogEntry) {
    install();
    fs::remove(app / "KARVO.EXE");
    ASSERT_EQ(manager({"start", "KARVO"}).exitCode, 0);
    ASSERT_TRUE(waitStopped());
    const auto h = scm::statusHistory("KARVO");
    ASSERT_EQ(h.size(), 5u);
    EXPECT_EQ(h[3].currentState, scm::SERVICE_STOPPED);
    EXPECT_EQ(h[3].win32ExitCode, 0u);
    EXPECT_EQ(h[4].win32ExitCode, 0u);
    EXPECT_TRUE(platform::eventlog::readEntries().empty());
}

}  // namespace
