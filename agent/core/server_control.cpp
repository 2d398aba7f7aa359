#include "agent/core/server_control.h"

#include <array>

#include "agent/core/console.h"
#include "platform/error/error.h"
#include "platform/process/process.h"
#include "platform/text/cp1252.h"
#include "platform/wmi/wmi.h"

namespace kwm {
namespace {

constexpr std::array<const char*, 9> kServices = {"MSExchangeES", "IMAP4Svc",      "POP3Svc",
                                                  "RESvc",        "MSExchangeSRS", "MSExchangeMGMT",
                                                  "MSExchangeMTA", "MSExchangeIS",  "MSExchangeSA"};

void runServiceSequence(Agent& agent, const std::string& verb) {
    for (size_t i = 0; i < kServices.size(); ++i) {
        std::string command = "net " + verb + " " + kServices[i];
        if (i + 2 >= kServices.size()) command += "   /Y";
        int state = 1;
        SyncShell(GetSystemPath() + "\\" + command, state, false);
        fncInfo(agent, command, "");
        agent.window.processEvents();
    }
}

}  // namespace

long SyncShell(const std::string& commando, int& state, bool interactive) {
    if (state == 1) state = 0;
    try {
        return platform::process::runAndWait(platform::process::splitCommandLine(commando));
    } catch (const platform::Error&) {
        // A command that cannot start shows only in its exit code, which nobody reads.
        return -1;
    }
}

std::string GetSystemPath() { return platform::process::systemDirectory(); }

void prcExchangeDiensteStarten(Agent& agent) { runServiceSequence(agent, "start"); }
void prcExchangeDiensteStoppen(Agent& agent) { runServiceSequence(agent, "stop"); }

void ShutDown(const std::string& sNode, const std::string& sAction) {
    const std::string action = platform::text::lower(sAction);
    int flag = 8;
    if (action == "logoff") flag = 0;
    else if (action == "logoff_force") flag = 4;
    else if (action == "shutdown") flag = 1;
    else if (action == "shutdown_force") flag = 5;
    else if (action == "reboot") flag = 2;
    else if (action == "reboot_force") flag = 6;
    else if (action == "poweroff") flag = 8;
    else if (action == "poweroff_force") flag = 12;
    try {
        platform::wmi::win32Shutdown(sNode, flag);
    } catch (const platform::Error&) {
        // A failed request leaves the server running, without a message.
    }
}

void RestartWindows() { ShutDown(".", "Reboot_Force"); }

}  // namespace kwm
