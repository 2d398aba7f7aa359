// Plugs the subsystems above the core into an agent: the row steps of the work cycle, the
// console-mode check and the run of the command-line tool. Every build calls it once, after installHooks.
#pragma once
#include "agent/core/agent.h"

namespace kwm::app {

void installSubsystems(Agent& agent);

}  // namespace kwm::app
