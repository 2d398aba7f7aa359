// Deleting an account's or contact's directory object, and finding the mailbox store for a new
// Exchange 2003 mailbox.
#pragma once
#include <string>

#include "agent/core/agent.h"

namespace kwm {

/// On Exchange 2007 the mail user cn is removed (prcBenutzerLoeschen2007; ou unused); otherwise
/// "CN=cn,OU=ou,<defaultNamingContext>" is deleted with its subtree. Directory failures are
/// swallowed; failures of the 2007 scripts pass to the caller.
void prcBenutzerLoeschen(Agent& agent, const std::string& cn, const std::string& ou);

/// Deletes a marked account with the forwarding contacts made for it in its unit (named after
/// the first 20 characters of cn and described as forwarding contacts), except those another
/// account still forwards to; each goes through prcBenutzerLoeschen, the account last.
void prcBenutzerMitKontaktenLoeschen(Agent& agent, const std::string& cn, const std::string& ou);

/// ADsPath of the first private mailbox store (objectCategory msExchPrivateMDB) below the
/// configuration naming context, searched at BriskoServerIP; "" when none or on any failure.
std::string FindAnyMDB_Mit_IP(Agent& agent, const std::string& strConfigurationNC);
/// The same search on the configured directory, without a server in the path.
std::string FindAnyMDB_Ohne_IP(Agent& agent, const std::string& strConfigurationNC);

}  // namespace kwm
