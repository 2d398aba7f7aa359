#include "platform/scm/scm.h"

#include "platform/error/win32.h"
#include "platform/registry/registry.h"
#include "platform/scm/wire.h"
#include "platform/text/cp1252.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace platform::scm {

namespace reg = platform::registry;

namespace wire {

bool send(int fd, const Message& m) {
    std::string buf;
    for (size_t i = 0; i < m.size(); ++i) {
        if (i) buf += '\0';
        buf += m[i];
    }
    return ::send(fd, buf.data(), buf.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(buf.size());
}

int receive(int fd, Message& m, int timeoutMs) {
    pollfd p {fd, POLLIN, 0};
    int rc;
    while ((rc = poll(&p, 1, timeoutMs)) < 0 && errno == EINTR) {
    }
    if (rc <= 0) return -1;
    std::string buf(65536, '\0');
    ssize_t n;
    while ((n = ::recv(fd, buf.data(), buf.size(), 0)) < 0 && errno == EINTR) {
    }
    if (n < 0) return -1;
    if (n == 0) return 0;
    buf.resize(static_cast<size_t>(n));
    m.clear();
    size_t start = 0;
    while (true) {
        const size_t z = buf.find('\0', start);
        m.push_back(buf.substr(start, z == std::string::npos ? std::string::npos : z - start));
        if (z == std::string::npos) break;
        start = z + 1;
    }
    return 1;
}

void appendStatus(Message& m, const ServiceStatus& s) {
    for (uint32_t v : {s.serviceType, s.currentState, s.controlsAccepted, s.win32ExitCode,
                       s.serviceSpecificExitCode, s.checkPoint, s.waitHint})
        m.push_back(std::to_string(v));
}

bool readStatus(const Message& m, size_t at, ServiceStatus& s) {
    if (m.size() < at + 7) return false;
    uint32_t* f[] = {&s.serviceType, &s.currentState, &s.controlsAccepted, &s.win32ExitCode,
                     &s.serviceSpecificExitCode, &s.checkPoint, &s.waitHint};
    for (size_t i = 0; i < 7; ++i) *f[i] = static_cast<uint32_t>(std::strtoul(m[at + i].c_str(), nullptr, 10));
    return true;
}

const char* stateWord(uint32_t state) {
    switch (state) {
    case SERVICE_STOPPED: return "STOPPED";
    case SERVICE_START_PENDING: return "START_PENDING";
    case SERVICE_STOP_PENDING: return "STOP_PENDING";
    case SERVICE_RUNNING: return "RUNNING";
    default: return "UNKNOWN";
    }
}

std::string statusLine(const ServiceStatus& s) {
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm tm {};
    gmtime_r(&now, &tm);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &tm);
    char line[256];
    snprintf(line, sizeof line,
             "%s %s type=0x%x state=%u controls=%u exit=%u specific=%u checkpoint=%u wait=%u", stamp,
             stateWord(s.currentState), s.serviceType, s.currentState, s.controlsAccepted,
             s.win32ExitCode, s.serviceSpecificExitCode, s.checkPoint, s.waitHint);
    return line;
}

bool parseStatusLine(std::string_view line, ServiceStatus& s) {
    struct Field {
        const char* key;
        uint32_t* value;
    } fields[] = {{"type=", &s.serviceType},         {"state=", &s.currentState},
                  {"controls=", &s.controlsAccepted}, {"exit=", &s.win32ExitCode},
                  {"specific=", &s.serviceSpecificExitCode}, {"checkpoint=", &s.checkPoint},
                  {"wait=", &s.waitHint}};
    for (auto& f : fields) {
        const std::string key = std::string(" ") + f.key;
        const size_t at = line.find(key);
        if (at == std::string_view::npos) return false;
        *f.value = static_cast<uint32_t>(
            std::strtoul(std::string(line.substr(at + key.size())).c_str(), nullptr, 0));
    }
    return true;
}

std::filesystem::path runtimeFile(std::string_view name, const char* suffix) {
    return runtimeDir() / (text::lower(name) + suffix);
}

std::string imagePath(std::string_view name) {
    reg::Value v;
    const std::string key = std::string(kServicesKey) + "\\" + std::string(name);
    if (reg::queryValue(reg::Hive::LocalMachine, key, "ImagePath", v) != 0) return {};
    if (v.type != reg::REG_SZ && v.type != reg::REG_EXPAND_SZ) return {};
    std::u16string w;
    for (size_t i = 0; i + 1 < v.data.size(); i += 2) {
        const char16_t c = static_cast<char16_t>(v.data[i] | (v.data[i + 1] << 8));
        if (c == 0) break;
        w += c;
    }
    return text::utf16ToUtf8(w);
}

}  // namespace wire

namespace {

std::string serviceKey(std::string_view name) { return std::string(kServicesKey) + "\\" + std::string(name); }

long validName(std::string_view name) {
    if (name.empty() || name.size() > 256 || name.find_first_of("\\/") != std::string_view::npos)
        return 123;  // ERROR_INVALID_NAME
    return 0;
}

// Connects to the manager of a running service; -1 when none runs.
int connectManager(std::string_view name) {
    const std::string path = wire::runtimeFile(name, ".sock");
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return -1;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

ServiceStatus lastRecordedStop(std::string_view name) {
    ServiceStatus s;
    const auto history = statusHistory(name);
    if (!history.empty() && history.back().currentState == SERVICE_STOPPED) s = history.back();
    s.currentState = SERVICE_STOPPED;
    s.controlsAccepted = 0;
    s.checkPoint = 0;
    s.waitHint = 0;
    return s;
}

// One request to a running service's manager. -1 when no manager answered.
long ask(std::string_view name, const wire::Message& request, ServiceStatus& status) {
    const int fd = connectManager(name);
    if (fd < 0) return -1;
    wire::Message reply;
    long code = -1;
    // A stop may wait for the service's handler; the manager gives up on it after 30 s.
    if (wire::send(fd, request) && wire::receive(fd, reply, 40000) == 1 && !reply.empty() &&
        wire::readStatus(reply, 1, status))
        code = std::strtol(reply[0].c_str(), nullptr, 10);
    ::close(fd);
    return code;
}

struct Dispatcher {
    std::mutex mutex;
    int fd = -1;
    std::string name;
    HandlerFunction handler;
    bool active = false;
};

Dispatcher& dispatcher() {
    static Dispatcher d;
    return d;
}

}  // namespace

std::filesystem::path runtimeDir() {
    std::filesystem::path dir;
    if (const char* d = std::getenv("RAVELIN_SCM_DIR"); d && *d) {
        dir = d;
    } else if (const char* x = std::getenv("XDG_RUNTIME_DIR"); x && *x) {
        dir = std::filesystem::path(x) / "ravelin-scm";
    } else {
        dir = "/tmp/ravelin-scm-" + std::to_string(geteuid());
    }
    std::error_code ec;
    if (std::filesystem::create_directories(dir, ec)) chmod(dir.c_str(), 0700);
    return dir;
}

long openSCManager() { return reg::createKey(reg::Hive::LocalMachine, kServicesKey); }

long createService(const ServiceConfig& c) {
    if (const long e = validName(c.name)) return e;
    const std::string key = serviceKey(c.name);
    if (reg::openKey(reg::Hive::LocalMachine, key) == 0) return ERROR_SERVICE_EXISTS;
    if (const long e = reg::createKey(reg::Hive::LocalMachine, key)) return e;
    const auto H = reg::Hive::LocalMachine;
    std::vector<uint8_t> deps;
    for (const auto& d : c.dependencies) {
        const auto w = reg::wideStringData(d);
        deps.insert(deps.end(), w.begin(), w.end());
    }
    deps.push_back(0);
    deps.push_back(0);
    long e = 0;
    const auto put = [&](const char* n, uint32_t type, const std::vector<uint8_t>& data) {
        if (!e) e = reg::setValue(H, key, n, type, data);
    };
    put("Type", reg::REG_DWORD, reg::dwordData(c.serviceType));
    put("Start", reg::REG_DWORD, reg::dwordData(c.startType));
    put("ErrorControl", reg::REG_DWORD, reg::dwordData(c.errorControl));
    put("ImagePath", reg::REG_EXPAND_SZ, reg::wideStringData(c.imagePath));
    put("DisplayName", reg::REG_SZ, reg::wideStringData(c.displayName));
    put("ObjectName", reg::REG_SZ, reg::wideStringData(c.account));
    if (!c.loadOrderGroup.empty()) put("Group", reg::REG_SZ, reg::wideStringData(c.loadOrderGroup));
    if (!c.dependencies.empty()) put("DependOnService", reg::REG_MULTI_SZ, deps);
    if (e) reg::deleteTree(H, key);
    return e;
}

long openService(std::string_view name) {
    if (const long e = validName(name)) return e;
    const long e = reg::openKey(reg::Hive::LocalMachine, serviceKey(name));
    return e == reg::ERROR_FILE_NOT_FOUND ? ERROR_SERVICE_DOES_NOT_EXIST : e;
}

long deleteService(std::string_view name) {
    if (const long e = openService(name)) return e;
    return reg::deleteTree(reg::Hive::LocalMachine, serviceKey(name));
}

long controlService(std::string_view name, uint32_t control, ServiceStatus& status) {
    if (const long e = openService(name)) return e;
    const long code = ask(name, {"control", std::to_string(control)}, status);
    if (code >= 0) return code;
    status = lastRecordedStop(name);
    return ERROR_SERVICE_NOT_ACTIVE;
}

long queryServiceStatus(std::string_view name, ServiceStatus& status) {
    if (const long e = openService(name)) return e;
    if (ask(name, {"query"}, status) >= 0) return 0;
    status = lastRecordedStop(name);
    return 0;
}

std::vector<ServiceStatus> statusHistory(std::string_view name) {
    std::vector<ServiceStatus> out;
    std::ifstream in(wire::runtimeFile(name, ".status"));
    std::string line;
    while (std::getline(in, line)) {
        ServiceStatus s;
        if (wire::parseStatusLine(line, s)) out.push_back(s);
    }
    return out;
}

long startServiceCtrlDispatcher(std::string_view name, ServiceMainFunction serviceMain) {
    const char* env = std::getenv("RAVELIN_SCM_DISPATCH_FD");
    if (!env || !*env) return ERROR_FAILED_SERVICE_CONTROLLER_CONNECT;
    const int fd = std::atoi(env);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) return ERROR_FAILED_SERVICE_CONTROLLER_CONNECT;
    unsetenv("RAVELIN_SCM_DISPATCH_FD");
    fcntl(fd, F_SETFD, FD_CLOEXEC);  // the service's own children get nothing of the manager

    wire::Message start;
    if (!wire::send(fd, {"dispatch", std::string(name)}) || wire::receive(fd, start, 30000) != 1 ||
        start.empty()) {
        ::close(fd);
        return ERROR_FAILED_SERVICE_CONTROLLER_CONNECT;
    }
    if (start[0] != "start") {
        ::close(fd);
        return start.size() > 1 ? std::strtol(start[1].c_str(), nullptr, 10) : ERROR_SERVICE_DOES_NOT_EXIST;
    }
    auto& d = dispatcher();
    {
        std::lock_guard lock(d.mutex);
        d.fd = fd;
        d.name = std::string(name);
        d.active = true;
    }
    int done[2];
    if (pipe2(done, O_CLOEXEC) != 0) return win32FromErrno(errno);
    const std::vector<std::string> args(start.begin() + 1, start.end());
    std::thread service([&] {
        serviceMain(args);
        const char c = 1;
        (void)!::write(done[1], &c, 1);
    });

    bool managerGone = false;
    while (true) {
        pollfd p[2] = {{done[0], POLLIN, 0}, {managerGone ? -1 : fd, POLLIN, 0}};
        if (poll(p, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (p[0].revents) break;
        if (p[1].revents) {
            wire::Message m;
            const int rc = wire::receive(fd, m, 0);
            if (rc == 0 || (rc < 0 && !(p[1].revents & POLLIN))) {
                managerGone = true;
                continue;
            }
            if (rc == 1 && m.size() >= 2 && m[0] == "control") {
                HandlerFunction h;
                {
                    std::lock_guard lock(d.mutex);
                    h = d.handler;
                }
                if (h) h(static_cast<uint32_t>(std::strtoul(m[1].c_str(), nullptr, 10)));
                std::lock_guard lock(d.mutex);
                wire::send(fd, {"handled"});
            }
        }
    }
    service.join();
    ::close(done[0]);
    ::close(done[1]);
    std::lock_guard lock(d.mutex);
    d.active = false;
    d.handler = nullptr;
    ::close(d.fd);
    d.fd = -1;
    return 0;
}

long registerServiceCtrlHandler(std::string_view name, HandlerFunction handler, StatusHandle& handle) {
    auto& d = dispatcher();
    std::lock_guard lock(d.mutex);
    handle = 0;
    if (!d.active) return ERROR_FAILED_SERVICE_CONTROLLER_CONNECT;
    if (!text::iequals(name, d.name)) return ERROR_SERVICE_DOES_NOT_EXIST;
    d.handler = std::move(handler);
    handle = 1;
    return 0;
}

long setServiceStatus(StatusHandle handle, const ServiceStatus& status) {
    auto& d = dispatcher();
    std::lock_guard lock(d.mutex);
    if (handle != 1 || !d.active) return 6;  // ERROR_INVALID_HANDLE
    wire::Message m {"status"};
    wire::appendStatus(m, status);
    return wire::send(d.fd, m) ? 0 : win32FromErrno(errno);
}

}  // namespace platform::scm
