// The one place where the agent core reads the directory's root entry.
#pragma once
#include <string>

#include "agent/core/agent.h"

namespace kwm {

/// An attribute of "LDAP://RootDSE" (for example "defaultNamingContext") as text; "" when the
/// entry lacks it. Uses Agent::rootDseAttribute when set, else the directory layer.
/// A failed bind is a platform::Error for the caller.
std::string readRootDseAttribute(Agent& agent, const std::string& attribute);

}  // namespace kwm
