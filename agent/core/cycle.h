// The work cycle: at most one server request, else the waiting rows of this server.
#pragma once
#include "agent/core/agent.h"

namespace kwm {

/// One pass over the work list. An error of one row fails that row and the pass goes on; a server
/// failure (database or directory away) leaves it at once and reaches the caller (the timer tick).
void start(Agent& agent);

/// The processing of the current row of ADOConnUser.
void prcDatensatzBearbeiten(Agent& agent);

/// The closing steps after the last row.
void prcAbschluss(Agent& agent, long rowsFound);

}  // namespace kwm
