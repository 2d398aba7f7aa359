#include "agent/core/root_dse.h"

#include "platform/directory/directory.h"

namespace kwm {

std::string readRootDseAttribute(Agent& agent, const std::string& attribute) {
    if (agent.rootDseAttribute) return agent.rootDseAttribute(attribute);
    return platform::directory::Session::Default().GetObject("LDAP://RootDSE").Get(attribute);
}

}  // namespace kwm
