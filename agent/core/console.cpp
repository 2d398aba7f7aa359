#include "agent/core/console.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <iostream>

#include "agent/core/program_folder.h"
#include "platform/text/cp1252.h"

namespace kwm {

std::string currentTimeText() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buf[32];
    std::strftime(buf, sizeof buf, "%d.%m.%Y %H:%M:%S", &local);
    return buf;
}

void fncInfo(Agent& agent, const std::string& Text, const std::string& OKoderFehlgeschlagen) {
    Window& w = agent.window;
    if (++agent.fncInfoAufrufe >= 250) {
        agent.fncInfoAufrufe = 0;
        w.setConsoleText("");
    }
    const std::string zeit = agent.timeText ? agent.timeText() : currentTimeText();
    w.setConsoleText(w.consoleText() + OKoderFehlgeschlagen + "\r\n" + zeit + " " + Text);
    if (w.isChecked(Control::chkLogging)) prcLogSchreiben(zeit + " " + Text);
    w.setTimerEnabled(Timer::Timer1, true);
}

void prcLogSchreiben(const std::string& line) {
    try {
        const std::string bytes = platform::text::utf8ToCp1252(line) + "\r\n";
        const auto path = toFsPath(programFolderText() + "KWMLog.txt");
        // One append write per line, so lines of several agents in one folder never interleave.
        const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) return;
        [[maybe_unused]] const auto written = ::write(fd, bytes.data(), bytes.size());
        ::close(fd);
    } catch (const std::exception&) {
    }
}

bool WriteLine(const std::string& text) {
    std::cout.flush();
    std::fflush(stdout);
    const std::string bytes = platform::text::utf8ToCp1252(text);
    // A reader that went away must give false, not end the process with SIGPIPE.
    sigset_t pipeSignal, previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    const auto n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n < 0 && errno == EPIPE && !sigismember(&previous, SIGPIPE)) {
        const timespec noWait{};
        sigtimedwait(&pipeSignal, nullptr, &noWait);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return n >= 0 && static_cast<size_t>(n) == bytes.size();
}

}  // namespace kwm
