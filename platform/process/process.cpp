#include "platform/process/process.h"

#include "platform/error/win32.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace platform::process {
namespace {

// Writes the text into the pipe and closes it. A child that ends without reading gives EPIPE
// here: SIGPIPE is blocked in this thread and a pending one is taken, so it never reaches the
// process.
void feed(int fd, std::string text) {
    sigset_t pipeSet;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSet, nullptr);
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    const timespec zero{0, 0};
    while (sigtimedwait(&pipeSet, nullptr, &zero) == SIGPIPE) {
    }
}

Started spawn(const std::vector<std::string>& argv, const StartOptions& options, int* inputFd) {
    Started result;
    if (argv.empty() || argv[0].empty()) {
        result.error = 2;
        return result;
    }
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    if (!options.directory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.directory.c_str());
    int pipeFds[2] = {-1, -1};
    if (options.standardInput) {
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
            posix_spawn_file_actions_destroy(&actions);
            result.error = win32FromErrno(errno);
            return result;
        }
        posix_spawn_file_actions_adddup2(&actions, pipeFds[0], 0);
    }

    // The child starts with no blocked signals and the usual dispositions, whatever the caller
    // set up for itself (a debug console blocks SIGINT for its own signal thread).
    sigset_t empty, defaults;
    sigemptyset(&empty);
    sigemptyset(&defaults);
    for (int s : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGCHLD}) sigaddset(&defaults, s);
    posix_spawnattr_setsigmask(&attr, &empty);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (options.newSession) flags |= POSIX_SPAWN_SETSID;
    posix_spawnattr_setflags(&attr, flags);

    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0].c_str(), &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (pipeFds[0] >= 0) ::close(pipeFds[0]);
    if (rc != 0) {
        if (pipeFds[1] >= 0) ::close(pipeFds[1]);
        result.error = win32FromErrno(rc);
        return result;
    }
    result.pid = pid;
    if (inputFd) *inputFd = pipeFds[1];
    return result;
}

int waitFor(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

Started start(const std::vector<std::string>& argv, const StartOptions& options) {
    int input = -1;
    Started s = spawn(argv, options, &input);
    if (s.error == 0) {
        if (input >= 0) std::thread(feed, input, *options.standardInput).detach();
        std::thread([pid = s.pid] { waitFor(pid); }).detach();
    }
    return s;
}

Finished run(const std::vector<std::string>& argv, const StartOptions& options) {
    Finished f;
    int input = -1;
    const Started s = spawn(argv, options, &input);
    f.error = s.error;
    if (s.error == 0) {
        std::thread writer;
        if (input >= 0) writer = std::thread(feed, input, *options.standardInput);
        f.exitCode = waitFor(s.pid);
        if (writer.joinable()) writer.join();
    }
    return f;
}

std::string systemDirectory() {
    const char* v = std::getenv("KWM_SYSTEM_DIR");
    return v ? std::string(v) : std::string();
}

std::vector<std::string> splitCommandLine(std::string_view line) {
    std::vector<std::string> out;
    if (line.empty()) return out;
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    size_t i = 0;

    // The program name: no escapes, quotes only group.
    std::string name;
    if (line[0] == '"') {
        i = 1;
        while (i < line.size() && line[i] != '"') name += line[i++];
        if (i < line.size()) ++i;
    } else {
        while (i < line.size() && !blank(line[i])) name += line[i++];
    }
    out.push_back(std::move(name));

    while (true) {
        while (i < line.size() && blank(line[i])) ++i;
        if (i >= line.size()) break;
        std::string arg;
        bool quoted = false;
        while (i < line.size()) {
            const char c = line[i];
            if (blank(c) && !quoted) break;
            if (c == '\\') {
                size_t n = 0;
                while (i < line.size() && line[i] == '\\') { ++n; ++i; }
                if (i < line.size() && line[i] == '"') {
                    arg.append(n / 2, '\\');
                    if (n % 2) {
                        arg += '"';
                        ++i;
                    }
                    // an even count leaves the quote to the branch below
                } else {
                    arg.append(n, '\\');
                }
                continue;
            }
            if (c == '"') {
                ++i;
                if (quoted && i < line.size() && line[i] == '"') {
                    // "" inside quotes: a literal quote, and quoting ends
                    arg += '"';
                    ++i;
                    quoted = false;
                } else {
                    quoted = !quoted;
                }
                continue;
            }
            arg += c;
            ++i;
        }
        out.push_back(std::move(arg));
    }
    return out;
}

}  // namespace platform::process
