// The account phase of a row's set-up: the customer domain's unit, then the user account in it,
// created or opened, with its attributes, account name, password and flags.
#pragma once
#include <string>

#include "agent/core/adoconn.h"
#include "agent/core/agent.h"
#include "agent/provisioning/row_values.h"

namespace kwm {

/// Binds "CN=<name>,OU=<domain>,<varDCDCDC>" and reports whether the account exists (True) or
/// will be made (False), each with its console line.
bool fncBenutzerVorhanden(Agent& agent, const std::string& name, const std::string& domain);

/// Runs the account phase on the current record of `conn` ("passwort" is set there, not saved).
/// Leaves oDomain, oOU and the account in `row`. False when the account-name or the password step
/// failed (its error's description is then on the console); other failures pass as exceptions.
/// In minor 4 a password chosen here for a new row goes to standard output.
bool fncBenutzerkontoEinrichten(Agent& agent, ADOConn& conn, RowValues& row);

}  // namespace kwm
