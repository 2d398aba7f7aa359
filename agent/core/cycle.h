// The work cycle: at most one server request, else the waiting rows of this server.
#pragma once
#include "agent/core/agent.h"

namespace kwm {

/// One pass over the work list. Errors leave it at once and reach the caller (the timer tick).
void start(Agent& agent);

/// The processing of the current row of ADOConnUser.
void prcDatensatzBearbeiten(Agent& agent);

/// The closing steps after the last row.
void prcAbschluss(Agent& agent, long rowsFound);

}  // namespace kwm
