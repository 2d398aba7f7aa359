#include "agent/core/datenbank.h"

#include <chrono>
#include <iostream>

#include "agent/core/console.h"
#include "platform/pause/pause.h"

namespace kwm {

using platform::database::quoteConnectionValue;

std::string fncVerbindungsString(const SharedState& state) {
    return "DRIVER={MySQL ODBC 3.51 Driver};SERVER=" + quoteConnectionValue(state.varDatenbankServerIP) +
           ";PORT=3306;DATABASE=exchange; USER=" + quoteConnectionValue(state.varDatenbankServerBenutzername) +
           ";PASSWORD=" + quoteConnectionValue(state.varDatenbankServerPasswort) + ";OPTION=3;";
}

namespace {

ADOConn& ensure(std::shared_ptr<ADOConn>& conn) {
    if (!conn) conn = std::make_shared<ADOConn>();
    return *conn;
}

const char* status(bool ok) { return ok ? "OK" : "Fehlgeschlagen"; }

}  // namespace

void prcVerbinden(Agent& agent) {
    SharedState& s = agent.state;
    Window* w = &agent.window;
    while (true) {
        const std::string cs = fncVerbindungsString(s);
        fncInfo(agent, "Stelle Verbindung mit Datenbank 'User' her...", "OK");
        bool ok = ensure(s.ADOConnUser).Connect(cs, w);
        fncInfo(agent, "Stelle Verbindung mit Datenbank 'Email' her...", status(ok));
        ok = ensure(s.ADOConnEmail).Connect(cs, w);
        fncInfo(agent, "Stelle Verbindung mit Datenbank 'OeffentlicheOrdner' her...", status(ok));
        ok = ensure(s.ADOConnOeffentlicheOrdner).Connect(cs, w);
        fncInfo(agent, "", status(ok));
        ensure(s.ADOConnTemp).Connect(cs, w);
        ensure(s.ADOConnAlleDomains).Connect(cs, w);
        if (ensure(s.ADOConnAlleDomainsUndUser).Connect(cs, w)) return;
        // The command-line tool has no console window: its caller would see nothing but a wait.
        if (agent.minor() == 4)
            std::cerr << "The database 'exchange' on " << s.varDatenbankServerIP << " cannot be reached ("
                      << s.ADOConnAlleDomainsUndUser->VerbindungsFehlerText << "); trying again in 10 seconds."
                      << std::endl;
        platform::pause(std::chrono::milliseconds(10000));
    }
}

void ObjektSchliessenADO(ADOConn& conn) {
    try {
        conn.AdoRst.close();
    } catch (const std::exception&) {
    }
}

void ObjektSchliessen(Agent& agent) {
    SharedState& s = agent.state;
    for (auto* conn : {&s.ADOConnUser, &s.ADOConnEmail, &s.ADOConnOeffentlicheOrdner, &s.ADOConnAlleDomains,
                       &s.ADOConnAlleDomainsUndUser})
        if (*conn) ObjektSchliessenADO(**conn);
}

bool Abfrage(Agent& agent, const std::string& sql, ADOConn& conn, const SqlParams& params) {
    ObjektSchliessenADO(conn);
    if (sql.find_first_not_of(' ') == std::string::npos) return true;
    if (conn.GetData(sql, true, params)) return true;
    fncInfo(agent, "", "Fehlgeschlagen");
    fncInfo(agent, sql, "");
    fncInfo(agent, "Fehler beim SQL:" + conn.FehlerText, "");
    return false;
}

void AbfragePflicht(Agent& agent, const std::string& sql, ADOConn& conn, const SqlParams& params) {
    if (!Abfrage(agent, sql, conn, params)) std::rethrow_exception(conn.Fehler);
}

void AbfrageQuiet(Agent& agent, const std::string& sql, ADOConn& conn, const SqlParams& params) {
    ObjektSchliessenADO(conn);
    conn.GetData(sql, true, params);
}

bool InitialAbfrage(Agent& agent, const std::string& sql, ADOConn& conn, const SqlParams& params) {
    ObjektSchliessenADO(conn);
    return conn.GetData(sql, true, params);
}

}  // namespace kwm
