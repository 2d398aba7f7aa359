#include "agent/core/agent.h"

#include "agent/core/console.h"

namespace kwm {

std::string Agent::nowText() const { return timeText ? timeText() : currentTimeText(); }

}  // namespace kwm
