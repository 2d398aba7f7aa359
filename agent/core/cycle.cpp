#include "agent/core/cycle.h"

#include "agent/core/datenbank.h"
#include "agent/core/console.h"
#include "agent/core/main_form.h"
#include "agent/core/server_control.h"
#include "agent/core/server_failure.h"

namespace kwm {
namespace {

bool hasRow(ADOConn& c) { return c.AdoRst.isOpen() && c.AdoRst.absolutePosition() != -1; }

// A served request ends the cycle without row work or timing lines.
bool serveServerRequest(Agent& agent) {
    auto& s = agent.state;
    auto& conn = *s.ADOConnUser;
    auto& w = agent.window;
    const std::string& server = s.BriskoServerIP;
    const auto select = [&](const char* funktion, const char* wert) {
        Abfrage(agent, "SELECT * FROM `config` WHERE Funktion=? and Wert=? and Server=?", conn,
                {funktion, wert, server});
        return hasRow(conn);
    };
    const auto update = [&](const char* funktion, const char* from, const char* to) {
        Abfrage(agent, "UPDATE `config` SET Wert=? WHERE Funktion=? and Wert=? and Server=?", conn,
                {to, funktion, from, server});
    };

    fncInfo(agent, "verwendeter Server laut DB " + server, "");
    fncInfo(agent, s.Exchange2007 ? "Exchange 2007 Installation erkannt." : "Exchange 2003 Installation erkannt.", "");

    if (select("SERVERHOLD", "1")) {
        fncInfo(agent, "EXCHANGE SERVER STOPP angefordert", "");
        w.processEvents();
        prcExchangeDiensteStoppen(agent);
        w.processEvents();
        update("SERVERHOLD", "1", "2");
        fncInfo(agent, "Datenbank geupdated", "");
        w.processEvents();
        fncInfo(agent, "EXCHANGE GESTOPPT (DB = 2)", "");
        return true;
    }
    fncInfo(agent, "Kein Server Stopp angefordert (DB <> 1)", "");
    if (select("SERVERHOLD", "3")) {
        fncInfo(agent, "EXCHANGE SERVER START angefordert", "");
        w.processEvents();
        prcExchangeDiensteStarten(agent);
        w.processEvents();
        update("SERVERHOLD", "3", "0");
        fncInfo(agent, "Datenbank geupdated", "");
        fncInfo(agent, "EXCHANGE GESTARTET (DB = 0)", "");
        return true;
    }
    fncInfo(agent, "Kein Server Start angefordert (DB <> 3)", "");
    if (select("SERVERNEUSTART", "1")) {
        fncInfo(agent, "SERVER NEUSTART angefordert", "");
        w.processEvents();
        fncInfo(agent, "Zun\u00e4chst wird Exchange gestoppt um Neustart zu beschleunigen...", "");
        prcExchangeDiensteStoppen(agent);
        w.processEvents();
        update("SERVERNEUSTART", "1", "0");
        fncInfo(agent, "EXCHANGE GESTOPPT", "");
        fncInfo(agent, "SERVER WIRD NEU GESTARTET", "");
        w.processEvents();
        fncInfo(agent,
                "DIES KANN EIN BIS ZWEI MINUTEN DAUERN, SIE WERDEN EINE WEITERE TEXTZEILE HIER LESEN, WENN "
                "NEUSTART LAEUFT...",
                "");
        w.processEvents();
        RestartWindows();
        fncInfo(agent, "WENN SIE DIESE INFO SEHEN, IST DER NEUSTART PROZESS IM GANG.", "");
        return true;
    }
    fncInfo(agent, "Kein Server runterfahren angefordert (DB = 0)", "");
    return false;
}

std::string rowSelection(int minor) {
    switch (minor) {
        case 0: return " where (Angelegt ='' or Angelegt =' ' or Angelegt IS NULL) and Server=?";
        case 1:
            return " where (OrdnerRechteAngelegt ='' or OrdnerRechteAngelegt =' ' or OrdnerRechteAngelegt IS NULL)"
                   " and Angelegt='True' and Server=?";
        case 4: return " where Strasse ='K' and Server=?";
        default: return {};
    }
}

void markFailed(Agent& agent) {
    auto& rs = agent.state.ADOConnUser->AdoRst;
    rs.field("Angelegt") = ("False");
    rs.field("anlegedatum") = (agent.nowText());
    rs.updateBatch();
}

// An error of one row's own: reported with the row's ID and marked, so the rows after it are
// served. What the failed set-up changed in the row is dropped, or every later write-back on the
// same record set would fail with it again.
void rowFailed(Agent& agent, const std::string& id, const std::exception& e) {
    auto& rs = agent.state.ADOConnUser->AdoRst;
    fncInfo(agent, "Datensatz-ID: " + id + " konnte nicht angelegt werden (" + errorDescription(e) + "). Fehlgeschlagen",
            "");
    try {
        rs.cancelBatch();
        markFailed(agent);
    } catch (const std::exception& marking) {
        if (isServerFailure(marking)) throw;
        fncInfo(agent, "Datensatz-ID: " + id + " nicht als fehlgeschlagen markiert (" + errorDescription(marking) + ")",
                "");
        rs.cancelBatch();
    }
}

// One row, isolated from the others: a server that is away ends the cycle with the row still
// waiting; any other error fails this row alone.
void processRow(Agent& agent) {
    const std::string id = agent.state.ADOConnUser->AdoRst.field("id").text();
    forgetConnectionFailures(agent);
    try {
        prcDatensatzBearbeiten(agent);
    } catch (const std::exception& e) {
        if (isServerFailure(e)) throw;
        raiseRecordedServerFailure(agent);
        rowFailed(agent, id, e);
    }
}

}  // namespace

void prcDatensatzBearbeiten(Agent& agent) {
    auto& s = agent.state;
    auto& conn = *s.ADOConnUser;
    const auto& steps = agent.rowSteps;
    const bool checked = steps.fncPflichtfelderPruefen ? steps.fncPflichtfelderPruefen(agent) : true;
    if (checked) {
        if (steps.prcEmailUndOrdnerEintraegePruefen) steps.prcEmailUndOrdnerEintraegePruefen(agent);
        // A build without the set-up step leaves the row waiting instead of marking it failed.
        if (!steps.BenutzerUndDomaeneEinrichten) return;
        const bool done = steps.BenutzerUndDomaeneEinrichten(agent);
        if (agent.minor() == 0 && s.Exchange2007 && steps.acceptedDomain)
            steps.acceptedDomain(agent, conn.AdoRst.field("DomainInExchange").text());
        if (done) return;
        fncInfo(agent,
                "Der Benutzer '" + conn.AdoRst.field("BenutzerNameInAD").text() + "' mit Datensatz-ID: " + conn.AdoRst.field("id").text() +
                    " konnte nicht angelegt werden. Fehlgeschlagen",
                "");
    }
    raiseRecordedServerFailure(agent);  // a step that failed because the database was away
    markFailed(agent);
}

void prcAbschluss(Agent& agent, long rowsFound) {
    auto& s = agent.state;
    if (rowsFound > 0 && agent.minor() == 0 && !s.Exchange2007 && agent.rowSteps.recipientPolicies)
        agent.rowSteps.recipientPolicies(agent);
    if (agent.minor() != 1) return;

    auto& conn = *s.ADOConnUser;
    Abfrage(agent, "select * from " + fncUser() + " where (Angelegt ='kill' or Angelegt ='Kill') and Server=?",
            conn, {s.BriskoServerIP});
    if (!hasRow(conn)) {
        fncInfo(agent, "Es wurden keine zu l\u00f6schenden Benutzer gefunden. ", "");
        return;
    }
    fncInfo(agent, "Gefundene zu l\u00f6schende Benutzer: " + std::to_string(conn.AdoRst.recordCount()), "");
    for (conn.AdoRst.moveFirst(); !conn.AdoRst.eof(); conn.AdoRst.moveNext()) {
        const std::string name = conn.AdoRst.field("BenutzernameInAD").text();
        fncInfo(agent,
                "Benutzer '" + name +
                    "' gel\u00f6scht (Dieser Benutzer ist kein Exchange Benutzer mehr. Zeile in Datenbank bleibt "
                    "erhalten!)",
                "");
        if (agent.rowSteps.prcBenutzerLoeschen)
            agent.rowSteps.prcBenutzerLoeschen(agent, name, conn.AdoRst.field("DomainInExchange").text());
        fncInfo(agent, "Deleted", "");
        conn.AdoRst.field("Angelegt") = ("Del");
        fncInfo(agent, "Setting Del", "");
        conn.AdoRst.updateBatch();
        fncInfo(agent, "Updated", "");
        fncInfo(agent, "Moved Next", "");
    }
}

void start(Agent& agent) {
    auto& s = agent.state;
    s.varThreadKontrolle = true;
    prcSchaltflaechenSperren(agent);
    const std::string startTime = agent.nowText();
    agent.knowledge.clear();
    ObjektSchliessen(agent);

    if (agent.minor() == 0 && serveServerRequest(agent)) {
        s.varThreadKontrolle = false;
        return;
    }

    auto& conn = *s.ADOConnUser;
    Abfrage(agent, "select * from " + fncUser() + rowSelection(agent.minor()), conn, {s.BriskoServerIP});
    const long count = conn.AdoRst.isOpen() ? conn.AdoRst.recordCount() : 0;
    fncInfo(agent, "Gefundene Datens\u00e4tze: " + std::to_string(count), "");
    if (count == 0) {
        fncInfo(agent, "Es wurden keine zu aktualisierenden Datens\u00e4tze gefunden. ", "");
    } else {
        long position = 0;
        for (conn.AdoRst.moveFirst(); !conn.AdoRst.eof(); conn.AdoRst.moveNext()) {
            ++position;
            fncInfo(agent,
                    "Bearbeite Datensatz " + std::to_string(position) + " von insgesamt " + std::to_string(count) +
                        ". Datensatz-ID ist: " + conn.AdoRst.field("id").text(),
                    "");
            processRow(agent);
        }
    }
    prcAbschluss(agent, count);

    const std::string endTime = agent.nowText();
    fncInfo(agent, "", "");
    fncInfo(agent, "Anfang der Abarbeitung: " + startTime, "");
    fncInfo(agent, "Ende der Abarbeitung   : " + endTime, "");
    prcSchaltflaechenAktivieren(agent);
    s.varThreadKontrolle = false;
}

}  // namespace kwm
