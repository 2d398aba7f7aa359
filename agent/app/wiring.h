// Plugs the subsystems above the core into an agent: the row steps of the work cycle and the
// console-mode check of the command-line tool. Every build calls it once, after installHooks.
#pragma once
#include "agent/core/agent.h"

namespace kwm::app {

void installSubsystems(Agent& agent);

}  // namespace kwm::app
