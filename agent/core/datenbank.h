// The agent's six database connections and the statement helpers every SQL statement runs through.
#pragma once
#include <string>

#include "agent/core/adoconn.h"
#include "agent/core/agent.h"

namespace kwm {

/// The connection string from the three database settings. A value holding ';', '{' or '}' goes
/// in braces, so it cannot add or change keys. Never show or log the result.
std::string fncVerbindungsString(const SharedState& state);

/// Connects all six connections, reporting the first three on the console; repeats every 10 s
/// until the last one (ADOConnAlleDomainsUndUser) connects.
void prcVerbinden(Agent& agent);

/// Closes the record sets of five connections (not ADOConnTemp); errors are ignored.
void ObjektSchliessen(Agent& agent);
/// Closes the connection's record set; errors (a closed record set) are ignored.
void ObjektSchliessenADO(ADOConn& conn);

/// Runs one statement; a failure gives three console lines (status, statement, "Fehler beim SQL:"
/// and the error). A blank statement runs nothing. The console shows the statement's text with
/// its '?' marks, never the bound values. False when the statement failed.
bool Abfrage(Agent& agent, const std::string& sql, ADOConn& conn, const SqlParams& params = {});
/// Abfrage for rows the caller cannot do without: a failure is reported as by Abfrage and then
/// raised, so nobody goes on as if the selection had found nothing.
void AbfragePflicht(Agent& agent, const std::string& sql, ADOConn& conn, const SqlParams& params = {});
/// Runs one statement without any report.
void AbfrageQuiet(Agent& agent, const std::string& sql, ADOConn& conn, const SqlParams& params = {});
/// Runs one statement without any report; true when it succeeded.
bool InitialAbfrage(Agent& agent, const std::string& sql, ADOConn& conn, const SqlParams& params = {});

}  // namespace kwm
