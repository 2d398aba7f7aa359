// Recipient policies: one policy object per hosted domain of this server, so that the mail server
// accepts mail for the domain and addresses its recipients there.
#pragma once
#include <cstdint>
#include <string>

#include "agent/core/agent.h"

namespace kwm {

/// Tries to create the policy of every distinct domain of this server's User rows, except the
/// standard mail domain, the provider's own domain (agent.settings.policyExcludedDomain; empty: none) and
/// "RemoteDesktopBenutzer". False only when the server has no User rows. The argument is unused.
/// A failed query throws to the cycle.
bool fncEmpfaengerrichtlinienAnlegen(Agent& agent, const std::string& unbenutzt = {});

/// Creates the policy "cn=<szPolicyName>" in the recipient-policy container of organisation
/// szOrganizationName in the directory of DNS domain szDomainName on szDirectoryServer, bound as
/// szUserName/szUserPwd. 0 when created, 1 on any failure (it exists, refused bind, no server).
/// Writes nothing to the console.
int16_t createRecipientPolicy(const std::string& szDomainName, const std::string& szOrganizationName,
                              const std::string& szPolicyName, const std::string& szPolicyOrder,
                              const std::string& szDomain, const std::string& szUserName,
                              const std::string& szUserPwd, const std::string& szDirectoryServer);

}  // namespace kwm
