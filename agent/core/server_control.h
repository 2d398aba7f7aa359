// Stop and start of the mail server's services, waiting for processes, and the server restart.
#pragma once
#include <string>

#include "agent/core/agent.h"

namespace kwm {

/// Runs a command line (split as Windows does) and waits for it; returns the exit code.
/// A window state of 1 becomes 0 in the caller's variable; the state itself has no meaning here.
long SyncShell(const std::string& commando, int& state, bool interactive);
/// The configured system directory, or "" when none is set.
std::string GetSystemPath();

void prcExchangeDiensteStarten(Agent& agent);
void prcExchangeDiensteStoppen(Agent& agent);

/// Asks the operating system of `node` to log off, shut down, reboot or power off; errors ignored.
void ShutDown(const std::string& sNode, const std::string& sAction);
void RestartWindows();

}  // namespace kwm
