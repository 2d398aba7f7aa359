#include "agent/provisioning/eintraege.h"

#include <cstdint>
#include <exception>
#include <limits>

#include "agent/core/datenbank.h"
#include "agent/core/console.h"
#include "agent/core/server_failure.h"
#include "platform/error/error.h"

namespace kwm {

namespace {

using platform::database::RecordSet;

std::string text(RecordSet& rs, const std::string& feld) { return rs.field(feld).text(); }

// A new folder row for a domain that has none: added with the owner's ID, then completed with
// server, a free folder name and the domain, and left in ADOConnOeffentlicheOrdner. The record
// set to add to selects no rows: the whole table is not needed for an append.
void prcOrdnerAnlegen(Agent& agent, const std::string& id, const std::string& server,
                      const std::string& domain) {
    ADOConn& ordner = *agent.state.ADOConnOeffentlicheOrdner;
    fncInfo(agent,
            "Keine öffentlichen Ordner für ID: " + id +
                " in OeffentlicheOrdner Datenbank hinterlegt, neuen angelegt",
            "");
    Abfrage(agent, "select * from OeffentlicheOrdner where 1=0", ordner);
    RecordSet& neu = ordner.AdoRst;
    neu.addNew();
    fncInfo(agent, "Updating Add...", "");
    fncInfo(agent, "ID..." + neu.field("ID").text() + "->" + id, "");
    neu.field("ID") = id;
    fncInfo(agent, "Update...", "");
    neu.updateBatch();
    fncInfo(agent, "..complete", "");
    const std::string lfd = neu.field("LFD").text();
    fncInfo(agent, "LFD..." + lfd, "");
    Abfrage(agent, "select * from OeffentlicheOrdner where LFD=?", ordner, {lfd});
    RecordSet& zeile = ordner.AdoRst;
    zeile.moveFirst();
    fncInfo(agent, "Server..." + zeile.field("Server").text() + "->" + server, "");
    zeile.field("Server") = server;
    std::string name = domain;
    fncOrdnerNameEindeutig(agent, name);
    fncInfo(agent, "Ordner..." + name, "");
    zeile.field("Ordner") = name;
    fncInfo(agent, "Domain..." + zeile.field("Domain").text() + "->" + domain, "");
    zeile.field("Domain") = domain;
    fncInfo(agent, "Update2...", "");
    zeile.updateBatch();
    fncInfo(agent, "..complete", "");
}

}  // namespace

std::string fncOrdnerNameEindeutig(Agent& agent, std::string& Name) {
    auto& s = agent.state;
    const std::string basis = Name;
    std::string kandidat = basis;
    int16_t zaehler = 0;
    for (;;) {
        Abfrage(agent, "select Ordner from OeffentlicheOrdner where Server=? and Ordner=?",
                *s.ADOConnTemp, {s.BriskoServerIP, kandidat});
        if (s.ADOConnTemp->AdoRst.recordCount() == 0) break;
        if (zaehler == std::numeric_limits<int16_t>::max()) throw platform::Error(6, "Überlauf");
        ++zaehler;
        kandidat = basis + std::to_string(zaehler);
    }
    Name = kandidat;
    return kandidat;
}

void prcEmailUndOrdnerEintraegePruefen(Agent& agent) {
    auto& s = agent.state;
    RecordSet& konto = s.ADOConnUser->AdoRst;
    const std::string id = text(konto, "ID");
    // The row's own data: a failed selection must not pass for a row without addresses or
    // folders, so its error goes to the cycle.
    AbfragePflicht(agent, "select * from Email where Server=? and ID=?", *s.ADOConnEmail,
                   {s.BriskoServerIP, id});
    AbfragePflicht(agent,
                   "select LFD, Ordner, Domain, Server from OeffentlicheOrdner where Server=? and "
                   "Domain=? order by ID",
                   *s.ADOConnOeffentlicheOrdner, {s.BriskoServerIP, text(konto, "DomainInExchange")});
    try {
        if (agent.minor() == 1) return;

        const long adressen = s.ADOConnEmail->AdoRst.recordCount();
        if (adressen == 0)
            fncInfo(agent, "Keine Email Adresse sollte für diesen Account angelegt werden.", "");
        else
            fncInfo(agent,
                    std::to_string(adressen) +
                        (adressen == 1 ? " Email Adresse für ID: " : " Email Adressen für ID: ") +
                        id + " in Email Datenbank hinterlegt.",
                    "");

        RecordSet& ordner = s.ADOConnOeffentlicheOrdner->AdoRst;
        const long anzahl = ordner.recordCount();
        const auto nurRD = konto.field("NurRDBenutzer");
        if (anzahl == 0 && !nurRD.isNull() && nurRD.text() != "True") {
            if (text(konto, "PublicFolder") == "1")
                prcOrdnerAnlegen(agent, id, text(konto, "Server"), text(konto, "Domain"));
            return;
        }

        fncInfo(agent,
                std::to_string(anzahl) +
                    (anzahl == 1 ? " öffentlicher Ordner für ID: " : " öffentliche Ordner für ID: ") +
                    id + " in OeffentlicheOrdner Datenbank hinterlegt.",
                "");
        if (anzahl == 0) return;
        const std::string domain = text(konto, "Domain");
        // Renamed through another connection: the loaded rows keep the names they were selected with.
        for (ordner.moveFirst(); !ordner.eof(); ordner.moveNext())
            Abfrage(agent, "update OeffentlicheOrdner set Ordner=? where LFD=? limit 1",
                    *s.ADOConnTemp, {domain, text(ordner, "LFD")});
        ordner.moveFirst();
    } catch (const std::exception& e) {
        if (isServerFailure(e)) throw;
    }
    // A statement above that failed for the server (or a step that then ran into a closed record
    // set) leaves the row short of its data.
    raiseRecordedServerFailure(agent);
}

}  // namespace kwm
