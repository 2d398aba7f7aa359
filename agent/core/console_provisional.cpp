// Stand-in console reporter for the window's own tests until the full reporter (counter, log file,
// standard output of the console tool) is merged; it keeps only the line shape.
#include <ctime>

#include "agent/core/agent.h"
#include "agent/core/console.h"

namespace kwm {

void fncInfo(Agent& agent, const std::string& text, const std::string& status) {
    std::string time;
    if (agent.timeText) {
        time = agent.timeText();
    } else {
        char buf[32];
        std::time_t now = std::time(nullptr);
        std::strftime(buf, sizeof buf, "%d.%m.%Y %H:%M:%S", std::localtime(&now));
        time = buf;
    }
    agent.window.setConsoleText(agent.window.consoleText() + status + "\r\n" + time + " " + text);
    agent.window.setTimerEnabled(Timer::Timer1, true);
}

}  // namespace kwm
