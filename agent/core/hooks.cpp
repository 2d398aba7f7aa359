#include "agent/core/hooks.h"

#include "agent/core/agent.h"
#include "agent/core/cycle.h"
#include "agent/core/datenbank.h"
#include "agent/core/startup.h"
#include "platform/instance/instance.h"

namespace kwm {

void installHooks(Agent& agent) {
    agent.hooks.prcProgrammStart = prcProgrammStart;
    agent.hooks.prcVerbinden = prcVerbinden;
    agent.hooks.start = start;
    // Whether an earlier copy runs is decided once, when this one starts.
    const bool previous = platform::instance::registerInstance(agent.title);
    agent.otherInstanceRuns = [previous] { return previous; };
}

}  // namespace kwm
