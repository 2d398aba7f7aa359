#include "platform/events/events.h"

#include "platform/error/win32.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace platform::events {

// Lifetime: every holder keeps a shared flock on the object; a closer that can turn its lock
// into an exclusive one is the last holder and unlinks the name. An object nobody holds (its
// last holder crashed) counts as gone.
struct Shared {
    std::atomic<uint32_t> magic;
    pthread_mutex_t mutex;
    pthread_cond_t cond;
    uint32_t signalled;
};

namespace {

constexpr uint32_t kMagic = 0x52564e45;  // set once the object is ready

std::string objectName(std::string_view name) {
    std::string n = "/ravelin-ev." + std::to_string(geteuid()) + ".";
    if (const char* ns = std::getenv("RAVELIN_EVENT_NAMESPACE"); ns && *ns) {
        n += ns;
        n += '.';
    }
    static const char* hex = "0123456789ABCDEF";
    for (unsigned char c : name) {
        if (std::isalnum(c) || c == '_' || c == '-') {
            n += static_cast<char>(c);
        } else {
            n += '%';
            n += hex[c >> 4];
            n += hex[c & 15];
        }
    }
    return n;
}

bool sameObject(int fd, const std::string& obj) {
    const int again = shm_open(obj.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (again < 0) return false;
    struct stat a {}, b {};
    const bool same = fstat(fd, &a) == 0 && fstat(again, &b) == 0 && a.st_ino == b.st_ino &&
                      a.st_dev == b.st_dev;
    ::close(again);
    return same;
}

bool ownedByUsOnly(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

Shared* mapShared(int fd) {
    void* p = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    return p == MAP_FAILED ? nullptr : static_cast<Shared*>(p);
}

int lockMutex(Shared* s) {
    int rc = pthread_mutex_lock(&s->mutex);
    if (rc == EOWNERDEAD) rc = pthread_mutex_consistent(&s->mutex);
    return rc;
}

// Opens the existing object: 0, 2 when there is none (or only a dead one), or a Win32 code.
long openExisting(const std::string& obj, int& fdOut, Shared*& sharedOut) {
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const int fd = shm_open(obj.c_str(), O_RDWR | O_CLOEXEC, 0);
        if (fd < 0) return win32FromErrno(errno);
        if (!ownedByUsOnly(fd)) {
            ::close(fd);
            return 5;
        }
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // Nobody holds it: either it is being born (its creator takes its lock right after
            // creating it) or its last holder died.
            struct stat st {};
            fstat(fd, &st);
            Shared* s = st.st_size >= static_cast<off_t>(sizeof(Shared)) ? mapShared(fd) : nullptr;
            const bool ready = s && s->magic.load(std::memory_order_acquire) == kMagic;
            if (s) munmap(s, sizeof(Shared));
            if (ready || attempt > 200) {
                if (sameObject(fd, obj)) shm_unlink(obj.c_str());
                ::close(fd);
                return 2;
            }
            ::close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        if (flock(fd, LOCK_SH) != 0 || !sameObject(fd, obj)) {
            ::close(fd);  // removed by its last holder meanwhile
            continue;
        }
        for (int wait = 0; wait < 1000; ++wait) {
            struct stat st {};
            fstat(fd, &st);
            if (st.st_size >= static_cast<off_t>(sizeof(Shared))) {
                Shared* s = mapShared(fd);
                if (!s) break;
                if (s->magic.load(std::memory_order_acquire) == kMagic) {
                    fdOut = fd;
                    sharedOut = s;
                    return 0;
                }
                munmap(s, sizeof(Shared));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ::close(fd);
        return 31;
    }
    return 31;
}

long createNew(const std::string& obj, bool initialState, int& fdOut, Shared*& sharedOut) {
    const int fd = shm_open(obj.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return errno == EEXIST ? ERROR_ALREADY_EXISTS : win32FromErrno(errno);
    flock(fd, LOCK_SH);
    fchmod(fd, 0600);
    Shared* s = nullptr;
    if (ftruncate(fd, sizeof(Shared)) != 0 || !(s = mapShared(fd))) {
        const long e = win32FromErrno(errno);
        shm_unlink(obj.c_str());
        ::close(fd);
        return e;
    }
    pthread_mutexattr_t ma;
    pthread_mutexattr_init(&ma);
    pthread_mutexattr_setpshared(&ma, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&ma, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(&s->mutex, &ma);
    pthread_mutexattr_destroy(&ma);
    pthread_condattr_t ca;
    pthread_condattr_init(&ca);
    pthread_condattr_setpshared(&ca, PTHREAD_PROCESS_SHARED);
    pthread_condattr_setclock(&ca, CLOCK_MONOTONIC);
    pthread_cond_init(&s->cond, &ca);
    pthread_condattr_destroy(&ca);
    s->signalled = initialState ? 1 : 0;
    s->magic.store(kMagic, std::memory_order_release);
    fdOut = fd;
    sharedOut = s;
    return 0;
}

}  // namespace

Event::Event(Event&& other) noexcept
    : fd_(other.fd_), shared_(other.shared_), object_(std::move(other.object_)) {
    other.fd_ = -1;
    other.shared_ = nullptr;
}

Event& Event::operator=(Event&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = other.fd_;
        shared_ = other.shared_;
        object_ = std::move(other.object_);
        other.fd_ = -1;
        other.shared_ = nullptr;
    }
    return *this;
}

Event::~Event() { close(); }

void Event::close() {
    if (!shared_) return;
    munmap(shared_, sizeof(Shared));
    shared_ = nullptr;
    // Last holder: remove the name, unless it already names a newer event.
    if (flock(fd_, LOCK_EX | LOCK_NB) == 0 && sameObject(fd_, object_)) shm_unlink(object_.c_str());
    ::close(fd_);
    fd_ = -1;
}

long Event::set() {
    if (!shared_) return 6;
    if (lockMutex(shared_) != 0) return 31;
    shared_->signalled = 1;
    pthread_cond_broadcast(&shared_->cond);
    pthread_mutex_unlock(&shared_->mutex);
    return 0;
}

long Event::reset() {
    if (!shared_) return 6;
    if (lockMutex(shared_) != 0) return 31;
    shared_->signalled = 0;
    pthread_mutex_unlock(&shared_->mutex);
    return 0;
}

long Event::wait(std::optional<std::chrono::milliseconds> timeout) {
    if (!shared_) return WAIT_FAILED;
    timespec deadline {};
    if (timeout) {
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        const long long ns = deadline.tv_nsec + (timeout->count() % 1000) * 1000000LL;
        deadline.tv_sec += timeout->count() / 1000 + ns / 1000000000LL;
        deadline.tv_nsec = ns % 1000000000LL;
    }
    if (lockMutex(shared_) != 0) return WAIT_FAILED;
    long result = WAIT_OBJECT_0;
    while (!shared_->signalled) {
        const int rc = timeout ? pthread_cond_timedwait(&shared_->cond, &shared_->mutex, &deadline)
                               : pthread_cond_wait(&shared_->cond, &shared_->mutex);
        if (rc == EOWNERDEAD) {
            pthread_mutex_consistent(&shared_->mutex);
        } else if (rc == ETIMEDOUT) {
            if (!shared_->signalled) result = WAIT_TIMEOUT;
            break;
        } else if (rc != 0) {
            result = WAIT_FAILED;
            break;
        }
    }
    pthread_mutex_unlock(&shared_->mutex);
    return result;
}

long openEvent(std::string_view name, Event& out) {
    out.close();
    out.object_ = objectName(name);
    return openExisting(out.object_, out.fd_, out.shared_);
}

long createEvent(std::string_view name, bool initialState, Event& out, bool* alreadyExisted) {
    out.close();
    out.object_ = objectName(name);
    const std::string& obj = out.object_;
    for (int attempt = 0; attempt < 100; ++attempt) {
        long rc = createNew(obj, initialState, out.fd_, out.shared_);
        if (rc == 0) {
            if (alreadyExisted) *alreadyExisted = false;
            return 0;
        }
        if (rc != ERROR_ALREADY_EXISTS) return rc;
        rc = openExisting(obj, out.fd_, out.shared_);
        if (rc == 0) {
            if (alreadyExisted) *alreadyExisted = true;
            return 0;
        }
        if (rc != 2) return rc;  // gone meanwhile: make it anew
    }
    return 31;
}

}  // namespace platform::events
