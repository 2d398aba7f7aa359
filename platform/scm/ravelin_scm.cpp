// ravelin-scm: the project's service manager. `start` runs a registered service under a manager
// process of its own; `stop`, `interrogate` and `query` talk to that manager.
#include "platform/error/win32.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "platform/scm/scm.h"
#include "platform/scm/wire.h"
#include "platform/text/cp1252.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace scm = platform::scm;
namespace wire = platform::scm::wire;

namespace {

std::string errorText(long code) {
    std::string t = platform::registry::messageText(code);
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
    char hex[16];
    snprintf(hex, sizeof hex, " (%ld)", code);
    return (t.empty() ? std::string("Error") : t) + hex;
}

void printStatus(const char* name, const scm::ServiceStatus& s) {
    printf("SERVICE_NAME: %s\n  STATE: %u %s\n  CONTROLS: 0x%x\n  WIN32_EXIT_CODE: %u\n"
           "  SERVICE_EXIT_CODE: %u\n  CHECKPOINT: %u\n  WAIT_HINT: %u\n",
           name, s.currentState, wire::stateWord(s.currentState), s.controlsAccepted, s.win32ExitCode,
           s.serviceSpecificExitCode, s.checkPoint, s.waitHint);
}

class Manager {
public:
    Manager(std::string name, int readyFd) : name_(std::move(name)), ready_(readyFd) {}

    int run(const std::vector<std::string>& command, const std::vector<std::string>& args) {
        statusFile_ = fopen(wire::runtimeFile(name_, ".status").c_str(), "we");
        if (statusFile_) fchmod(fileno(statusFile_), 0600);
        const long e = listenOn() ? spawnService(command) : platform::win32FromErrno(errno);
        if (e) return finishStart(e);

        status_.serviceType = scm::SERVICE_WIN32_OWN_PROCESS;
        status_.currentState = scm::SERVICE_START_PENDING;
        wire::Message hello;
        const int rc = wire::receive(service_, hello, 30000);
        if (rc != 1 || hello.size() < 2 || hello[0] != "dispatch") {
            // A program that never reaches its dispatcher is not left running unmanaged.
            if (rc < 0) kill(pid_, SIGKILL);
            endService();
            return finishStart(rc < 0 ? scm::ERROR_SERVICE_REQUEST_TIMEOUT : scm::ERROR_PROCESS_ABORTED);
        }
        if (!platform::text::iequals(hello[1], name_)) {
            wire::send(service_, {"error", std::to_string(scm::ERROR_SERVICE_DOES_NOT_EXIST)});
            endService();
            return finishStart(scm::ERROR_SERVICE_DOES_NOT_EXIST);
        }
        wire::Message start {"start", name_};
        start.insert(start.end(), args.begin(), args.end());
        wire::send(service_, start);
        finishStart(0);

        while (serviceUp_) {
            pollfd p[2] = {{service_, POLLIN, 0}, {listen_, POLLIN, 0}};
            if (poll(p, 2, -1) < 0) {
                if (errno == EINTR) continue;
                break;
            }
            if (p[0].revents) fromService(-1);
            if (serviceUp_ && p[1].revents) client();
        }
        endService();
        return 0;
    }

private:
    bool listenOn() {
        const std::string path = wire::runtimeFile(name_, ".sock");
        unlink(path.c_str());
        sockaddr_un addr {};
        addr.sun_family = AF_UNIX;
        if (path.size() >= sizeof addr.sun_path) {
            errno = ENAMETOOLONG;
            return false;
        }
        std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
        listen_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        const mode_t old = umask(077);
        const bool ok = listen_ >= 0 && bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                        listen(listen_, 8) == 0;
        umask(old);
        return ok;
    }

    long spawnService(const std::vector<std::string>& command) {
        if (command.empty() || command[0].empty()) return 2;
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return platform::win32FromErrno(errno);
        service_ = pair[0];
        std::vector<char*> argv;
        for (const auto& a : command) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) env.emplace_back(*e);
        env.emplace_back("RAVELIN_SCM_DISPATCH_FD=3");
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);

        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, pair[1], 3);
        posix_spawn_file_actions_addchdir_np(&fa, "/");  // services never rely on where they were started
        const int rc = posix_spawn(&pid_, command[0].c_str(), &fa, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&fa);
        close(pair[1]);
        if (rc != 0) return platform::win32FromErrno(rc);
        serviceUp_ = true;
        return 0;
    }

    int finishStart(long code) {
        if (ready_ >= 0) {
            const int32_t c = static_cast<int32_t>(code);
            (void)!write(ready_, &c, sizeof c);
            close(ready_);
            ready_ = -1;
        }
        return code ? 1 : 0;
    }

    void record(const scm::ServiceStatus& s) {
        status_ = s;
        if (statusFile_) {
            fprintf(statusFile_, "%s\n", wire::statusLine(s).c_str());
            fflush(statusFile_);
        }
    }

    // Takes one message from the service. Returns true for "handled".
    bool fromService(int timeoutMs) {
        wire::Message m;
        const int rc = wire::receive(service_, m, timeoutMs);
        if (rc == 0 || (rc < 0 && timeoutMs < 0)) {
            serviceUp_ = false;
            return false;
        }
        if (rc < 0) return false;
        scm::ServiceStatus s;
        if (!m.empty() && m[0] == "status" && wire::readStatus(m, 1, s)) record(s);
        return !m.empty() && m[0] == "handled";
    }

    void client() {
        const int c = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) return;
        ucred peer {};
        socklen_t len = sizeof peer;
        wire::Message req;
        if (getsockopt(c, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != geteuid() ||
            wire::receive(c, req, 5000) != 1 || req.empty()) {
            close(c);
            return;
        }
        long code = 0;
        if (req[0] == "control" && req.size() >= 2) {
            const uint32_t control = static_cast<uint32_t>(std::strtoul(req[1].c_str(), nullptr, 10));
            if (status_.currentState == scm::SERVICE_STOPPED) {
                code = scm::ERROR_SERVICE_NOT_ACTIVE;
            } else if (control == scm::SERVICE_CONTROL_STOP && !(status_.controlsAccepted & scm::SERVICE_ACCEPT_STOP)) {
                code = scm::ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
            } else if (control != scm::SERVICE_CONTROL_STOP && control != scm::SERVICE_CONTROL_INTERROGATE) {
                code = scm::ERROR_INVALID_SERVICE_CONTROL;
            } else if (!wire::send(service_, {"control", std::to_string(control)})) {
                code = scm::ERROR_SERVICE_NOT_ACTIVE;
            } else {
                // The reply carries the status that the handler reported.
                const auto deadline = time(nullptr) + 30;
                code = scm::ERROR_SERVICE_REQUEST_TIMEOUT;
                while (serviceUp_ && time(nullptr) < deadline) {
                    if (fromService(1000)) {
                        code = 0;
                        break;
                    }
                }
            }
        } else if (req[0] != "query") {
            code = 87;
        }
        wire::Message reply {std::to_string(code)};
        wire::appendStatus(reply, status_);
        wire::send(c, reply);
        close(c);
    }

    void endService() {
        if (service_ >= 0) {
            close(service_);
            service_ = -1;
        }
        if (pid_ > 0) {
            int st = 0;
            while (waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
            }
            pid_ = -1;
            if (status_.currentState != scm::SERVICE_STOPPED) {
                scm::ServiceStatus s = status_;
                s.currentState = scm::SERVICE_STOPPED;
                s.controlsAccepted = 0;
                s.win32ExitCode = scm::ERROR_PROCESS_ABORTED;
                s.checkPoint = 0;
                s.waitHint = 0;
                record(s);
            }
        }
        if (listen_ >= 0) {
            unlink(wire::runtimeFile(name_, ".sock").c_str());
            close(listen_);
            listen_ = -1;
        }
    }

    std::string name_;
    int ready_;
    int listen_ = -1;
    int service_ = -1;
    pid_t pid_ = -1;
    bool serviceUp_ = false;
    scm::ServiceStatus status_;
    FILE* statusFile_ = nullptr;
};

int startCommand(const std::string& name, const std::vector<std::string>& args) {
    long code = scm::openService(name);
    const std::string image = code ? std::string() : wire::imagePath(name);
    if (!code && image.empty()) code = 2;
    if (code) {
        printf("StartService failed - %s\n", errorText(code).c_str());
        return 1;
    }
    // One manager per service: it holds this lock for as long as the service runs.
    const int lock = open(wire::runtimeFile(name, ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0 || flock(lock, LOCK_EX | LOCK_NB) != 0) {
        printf("StartService failed - %s\n", errorText(scm::ERROR_SERVICE_ALREADY_RUNNING).c_str());
        return 1;
    }
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) return 1;
    fflush(stdout);
    const pid_t pid = fork();
    if (pid < 0) return 1;
    if (pid == 0) {
        close(ready[0]);
        setsid();
        const int null = open("/dev/null", O_RDONLY);
        const int out = open(wire::runtimeFile(name, ".out").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        dup2(null, 0);
        dup2(out, 1);
        dup2(out, 2);
        close(null);
        close(out);
        signal(SIGPIPE, SIG_IGN);
        Manager m(name, ready[1]);
        _exit(m.run(platform::process::splitCommandLine(image), args));
    }
    close(ready[1]);
    close(lock);
    int32_t result = scm::ERROR_PROCESS_ABORTED;
    ssize_t n;
    while ((n = read(ready[0], &result, sizeof result)) < 0 && errno == EINTR) {
    }
    if (n != sizeof result) result = scm::ERROR_PROCESS_ABORTED;
    if (result) {
        printf("StartService failed - %s\n", errorText(result).c_str());
        return 1;
    }
    printf("%s started (manager pid %d).\n", name.c_str(), pid);
    return 0;
}

int usage() {
    fprintf(stderr,
            "usage: ravelin-scm start NAME [ARG...]   start a registered service\n"
            "       ravelin-scm stop NAME              send it the stop control\n"
            "       ravelin-scm interrogate NAME       ask it to report its status\n"
            "       ravelin-scm query NAME             show its status\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    const std::string cmd = argv[1], name = argv[2];
    if (cmd == "start") return startCommand(name, std::vector<std::string>(argv + 3, argv + argc));
    scm::ServiceStatus s;
    long code;
    if (cmd == "stop") {
        code = scm::controlService(name, scm::SERVICE_CONTROL_STOP, s);
    } else if (cmd == "interrogate") {
        code = scm::controlService(name, scm::SERVICE_CONTROL_INTERROGATE, s);
    } else if (cmd == "query") {
        code = scm::queryServiceStatus(name, s);
    } else {
        return usage();
    }
    if (code) {
        printf("%s failed - %s\n", cmd == "query" ? "QueryServiceStatus" : "ControlService",
               errorText(code).c_str());
        return 1;
    }
    printStatus(name.c_str(), s);
    return 0;
}
