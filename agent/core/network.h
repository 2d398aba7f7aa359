// Network addresses and the first customer domain that the web front end leaves in `ipconfig`.
#pragma once
#include <string>

#include "agent/core/agent.h"

namespace kwm {

void prcNetzwerkUndErsteDomain(Agent& agent);

/// Applies address, mask and gateway to every IPv4-enabled adapter; the DNS server is not used.
/// False, with nothing changed, when the address cannot be a host's under the mask (see
/// platform::wmi::usableHostAddress), the mask is not contiguous or a given gateway is no dotted
/// address; False too when a change fails.
bool fncNetzwerkSetzen(const std::string& address, const std::string& mask, const std::string& gateway,
                       const std::string& dnsServer);

}  // namespace kwm
