// The mailbox phase of a row's set-up: the Exchange 2003 mailbox with its store, limits,
// protocols and standard address; on both versions the addresses of the Email rows, the
// catch-all and the forwarding contact.
#pragma once
#include "agent/core/agent.h"
#include "agent/provisioning/adressen.h"
#include "agent/provisioning/row_values.h"

namespace kwm {

/// Runs the phase from the opening of the account on (the values were read with the row).
/// `a` is reset here and left filled for the caller. row.Benutzer becomes the account object
/// opened last. Nothing here is guarded: errors pass to the caller.
void prcPostfachEinrichten(Agent& agent, RowValues& row, AdressStatus& a);

}  // namespace kwm
