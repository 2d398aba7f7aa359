// The public-folder phase of a row's set-up (modes 1 and 4).
#pragma once
#include "agent/core/agent.h"
#include "agent/provisioning/row_values.h"

namespace kwm {

/// Creates the row's public folders and grants its account their rights (2003), or has the
/// domain's folder made by script (2007); in mode 1 on 2003 marks the row's folders done.
void prcOeffentlicheOrdnerEinrichten(Agent& agent, ADOConn& conn, const RowValues& row);

}  // namespace kwm
