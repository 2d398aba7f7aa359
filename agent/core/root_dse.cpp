#include "agent/core/root_dse.h"

#include "platform/error/error.h"

namespace kwm {

std::string readRootDseAttribute(Agent& agent, const std::string& attribute) {
    if (agent.rootDseAttribute) return agent.rootDseAttribute(attribute);
    // No directory connection is built in yet: the bind fails as an unreachable server does.
    throw platform::Error(-2147016646, "The server is not operational.", "LDAP://RootDSE");
}

}  // namespace kwm
