// The set-up of one User row: the phases by mode (account, mailbox and addresses, access-data
// mail; public folders; domain-level steps and write-back) and the row's outcome for the cycle.
#pragma once
#include "agent/core/adoconn.h"
#include "agent/core/agent.h"

namespace kwm {

/// Carries the current record of `conn` into the directory and the mail server. False when the row
/// failed the length check or the account-name or password step; other errors pass to the caller.
bool BenutzerUndDomaeneEinrichten(Agent& agent, ADOConn& conn);

/// Whether the current record of ADOConnUser has the column, whatever its value.
bool fncSpaltePassworttextVorhanden(Agent& agent);
bool fncSpalteExterneEmailVorhanden(Agent& agent);

}  // namespace kwm
