// A second process for the instance tests: registers a title, prints "prev=0" or "prev=1" and
// holds the registration until its standard input closes. With "--child" it first starts a
// long sleeper and prints its pid, to show that children do not inherit the lock.
#include "platform/instance/instance.h"

#include <spawn.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

extern char** environ;

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    bool prev = platform::instance::registerInstance(argv[1]);
    if (argc > 2 && std::strcmp(argv[2], "--child") == 0) {
        pid_t pid = 0;
        char sleepCmd[] = "sleep", seconds[] = "60";
        char* args[] = {sleepCmd, seconds, nullptr};
        if (posix_spawnp(&pid, "sleep", nullptr, nullptr, args, environ) != 0) return 3;
        std::printf("child=%d\n", static_cast<int>(pid));
    }
    std::printf("prev=%d\n", prev ? 1 : 0);
    std::fflush(stdout);
    char buf[64];
    while (read(0, buf, sizeof buf) > 0) {
    }
    return 0;
}
