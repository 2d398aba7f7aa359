// Loading of the current account's address rows and its domain's folder rows for the row set-up,
// and the upkeep of the folder rows (one created for a domain without any, existing ones renamed).
#pragma once
#include <string>

#include "agent/core/agent.h"

namespace kwm {

/// Leaves the account's Email rows of this server in ADOConnEmail and its domain's
/// OeffentlicheOrdner rows in ADOConnOeffentlicheOrdner, reports them and puts the folder rows in
/// order (not in minor 1). Stops silently at the first error; never throws platform errors.
void prcEmailUndOrdnerEintraegePruefen(Agent& agent);

/// The first folder name from Name upward (Name, Name1, Name2 ...) that no OeffentlicheOrdner row
/// of this server uses; also written back into Name. Throws on a failed query and when the
/// counter passes 32767.
std::string fncOrdnerNameEindeutig(Agent& agent, std::string& Name);

}  // namespace kwm
