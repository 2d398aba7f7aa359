// The one place where the agent core reads the directory's root entry.
#pragma once
#include <string>

#include "agent/core/agent.h"

namespace kwm {

/// An attribute of "LDAP://RootDSE" (for example "defaultNamingContext") as text. Uses
/// Agent::rootDseAttribute when set, else the directory layer's default session. A failed bind or
/// a missing attribute is a platform::Error for the caller.
std::string readRootDseAttribute(Agent& agent, const std::string& attribute);

}  // namespace kwm
