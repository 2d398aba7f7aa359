// Lock files of the instance layer. Every instance holds LOCK_SH on its title's file; "another
// instance runs" is an exclusive lock that cannot be had. All lock changes happen under one
// short exclusive gate lock, because flock converts a lock by dropping it first.
#include "platform/instance/instance.h"

#include "platform/error/error.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace platform::instance {
namespace fs = std::filesystem;

namespace {

struct Held {
    int fd;
    bool prevInstance;
    fs::path path;
};

std::mutex mutex_;
std::map<std::string, Held>& held() {
    static std::map<std::string, Held> m;  // lives until the process ends, as the locks do
    return m;
}

[[noreturn]] void fail(const std::string& what, const fs::path& path, int err) {
    throw Error(err == EACCES || err == EPERM ? 5 : 31,
                what + " '" + path.string() + "': " + std::strerror(err), "platform::instance");
}

bool privateFolderOfMine(const fs::path& dir) {
    struct stat st {};
    return lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
           (st.st_mode & 077) == 0;
}

// Title bytes outside a plain set are %XX, so every title names one file inside the folder.
std::string fileNameOf(const std::string& title) {
    static const char hex[] = "0123456789ABCDEF";
    std::string name = "ravelin-instance-";
    for (unsigned char c : title) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '_' || c == '.') {
            name += static_cast<char>(c);
        } else {
            name += '%';
            name += hex[c >> 4];
            name += hex[c & 15];
        }
    }
    return name + ".lock";
}

int openLockFile(const fs::path& path) {
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) fail("Cannot open the lock file", path, errno);
    return fd;
}

void lockOrFail(int fd, int op, const fs::path& path) {
    while (flock(fd, op) != 0) {
        if (errno != EINTR) fail("Cannot lock", path, errno);
    }
}

// Held while the caller looks at or changes a title's lock.
class Gate {
public:
    explicit Gate(const fs::path& folder) : path_(folder / "ravelin-instance.gate") {
        fd_ = openLockFile(path_);
        lockOrFail(fd_, LOCK_EX, path_);
    }
    ~Gate() { close(fd_); }
    Gate(const Gate&) = delete;
    Gate& operator=(const Gate&) = delete;

private:
    fs::path path_;
    int fd_;
};

// True when no other open file holds a lock on fd's file. Leaves fd holding LOCK_EX on success;
// on failure fd holds nothing (a failed conversion has dropped the old lock).
bool exclusiveFree(int fd, const fs::path& path) {
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return false;
        if (errno != EINTR) fail("Cannot lock", path, errno);
    }
    return true;
}

}  // namespace

fs::path runtimeFolder() {
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg == '/') {
        if (privateFolderOfMine(xdg)) return fs::path(xdg);
    }
    const char* tmp = std::getenv("TMPDIR");
    fs::path dir = fs::path(tmp && *tmp == '/' ? tmp : "/tmp") /
                   ("ravelin-" + std::to_string(geteuid()));
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        fail("Cannot create the runtime folder", dir, errno);
    }
    // Below a shared /tmp the name may have been taken by someone else first.
    if (!privateFolderOfMine(dir)) {
        throw Error(5, "The runtime folder '" + dir.string() +
                           "' is not a private folder of this user", "platform::instance");
    }
    return dir;
}

bool registerInstance(const std::string& title) {
    std::lock_guard lock(mutex_);
    if (auto it = held().find(title); it != held().end()) return it->second.prevInstance;

    const fs::path folder = runtimeFolder();
    const fs::path path = folder / fileNameOf(title);
    Gate gate(folder);
    int fd = openLockFile(path);
    bool prev = false;
    try {
        prev = !exclusiveFree(fd, path);
        lockOrFail(fd, LOCK_SH | LOCK_NB, path);
    } catch (...) {
        close(fd);
        throw;
    }
    held().emplace(title, Held{fd, prev, path});
    return prev;
}

bool anotherInstanceRuns(const std::string& title) {
    std::lock_guard lock(mutex_);
    if (auto it = held().find(title); it != held().end()) {
        const Held& h = it->second;
        Gate gate(h.path.parent_path());
        // Our own shared lock must not count: try to turn it exclusive, then share again.
        bool others = !exclusiveFree(h.fd, h.path);
        lockOrFail(h.fd, LOCK_SH | LOCK_NB, h.path);
        return others;
    }
    const fs::path folder = runtimeFolder();
    const fs::path path = folder / fileNameOf(title);
    Gate gate(folder);
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ENOENT) return false;
        fail("Cannot open the lock file", path, errno);
    }
    bool others = false;
    try {
        others = !exclusiveFree(fd, path);
    } catch (...) {
        close(fd);
        throw;
    }
    close(fd);
    return others;
}

}  // namespace platform::instance
