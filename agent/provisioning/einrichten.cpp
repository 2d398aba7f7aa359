#include "agent/provisioning/einrichten.h"

#include "agent/core/console.h"
#include "agent/core/password_encoding.h"
#include "agent/core/server_failure.h"
#include "agent/organisation/adressbuecher.h"
#include "agent/provisioning/adressen.h"
#include "agent/provisioning/konto.h"
#include "agent/provisioning/ordner.h"
#include "agent/provisioning/postfach.h"
#include "agent/provisioning/row_values.h"
#include "agent/provisioning/zugangsdaten_mail.h"
#include "platform/error/error.h"
#include "platform/text/cp1252.h"

namespace kwm {
namespace {

constexpr size_t kMaxDomain = 64;
constexpr size_t kMaxLogin = 57;

// Lengths count characters, as the old program's strings did.
size_t characters(const std::string& s) { return platform::text::utf8ToUtf16(s).size(); }

bool hasColumn(Agent& agent, const char* column) {
    const auto& rs = agent.state.ADOConnUser->AdoRst;
    return rs.isOpen() && rs.hasColumn(column);
}

std::string trimBlanks(const std::string& s) {
    const auto b = s.find_first_not_of(' ');
    return b == std::string::npos ? std::string() : s.substr(b, s.find_last_not_of(' ') - b + 1);
}

void zugangsdatenMail(Agent& agent, ADOConn& conn) {
    if (!fncSpaltePassworttextVorhanden(agent) || !fncSpalteExterneEmailVorhanden(agent)) return;
    auto& rs = conn.AdoRst;
    const std::string adresse = rs.field("externeEmail").text();
    if (trimBlanks(adresse).empty()) return;
    prcZugangsdatenMailSenden(agent, adresse, rs.field("passworttext").text(),
                              WrapCrypt(rs.field("passwort").text(), "d", true),
                              rs.field("KontoAnmeldeName").text());
}

// A domain-level step of a row whose account exists: its error is reported under the step's name
// and the row goes on (a server that is away still ends the cycle).
template <class Step>
bool domaenenSchritt(Agent& agent, const char* name, Step step) {
    try {
        step();
        return true;
    } catch (const std::exception& e) {
        if (isServerFailure(e)) throw;
        fncInfo(agent, std::string(name) + ": " + errorDescription(e) + " Fehlgeschlagen", "");
        return false;
    }
}

// The row is written back as done only after its domain steps: an agent that stops in between
// (killed, or a server away) finds the row waiting again and runs its set-up once more.
void domaenenSchritteUndRueckschreiben(Agent& agent, ADOConn& conn, RowValues& row) {
    auto& s = agent.state;
    auto& rs = conn.AdoRst;
    fncInfo(agent, "Reduce OWA seach on user's domain ...", "");
    if (domaenenSchritt(agent, "Reduce OWA search",
                        [&] { prcOWASucheEinschraenken(agent, row.BenutzerNameInAD, row.Domain); }))
        fncInfo(agent, "...OK", "");

    if (agent.minor() == 0) {
        rs.field("Angelegt") = "True";
        rs.field("AnlegeDatum") = agent.nowText();
    } else {
        try {
            rs.field("strasse") = "";
        } catch (const platform::Error&) {
            return;  // the console row keeps its marker; nothing is saved
        }
    }

    fncInfo(agent, "Create GAL", "");
    agent.window.processEvents();
    domaenenSchritt(agent, "Create GAL",
                    [&] { prcGlobaleAdresslisteAnlegen(agent, row.Domain, row.KontoAnmeldeName); });
    fncInfo(agent, "Create ADR", "");
    agent.window.processEvents();
    domaenenSchritt(agent, "Create ADR", [&] { prcAdresslisteAnlegen(agent, row.Domain, row.KontoAnmeldeName); });
    fncInfo(agent, "Create OAB", "");
    agent.window.processEvents();
    domaenenSchritt(agent, "Create OAB",
                    [&] { prcOfflineAdressbuchAnlegen(agent, row.Domain, row.KontoAnmeldeName); });

    if (!s.Exchange2007) {
        const std::string oab = "CN=" + platform::directory::EscapeDnValue(row.Domain) +
                                ",CN=Offline Address Lists,CN=Address Lists Container,CN=" +
                                platform::directory::EscapeDnValue(s.varOrganisation) +
                                ",CN=Microsoft Exchange,CN=Services,CN=Configuration," + s.varDCDCDC;
        fncInfo(agent, "Set user for OAB:" + oab, "");
        domaenenSchritt(agent, "Set user for OAB", [&] {
            row.Benutzer.Put("msExchUseOAB", oab);
            row.Benutzer.SetInfo();
        });
    }

    // A statement above that failed for the database server left the row short of something.
    raiseRecordedServerFailure(agent);
    rs.updateBatch();
    fncInfo(agent, "Datenbank wurde auf Angelegt gesetzt bei ID: " + rs.field("ID").text() + ". OK", "");
    fncInfo(agent, "Ok", "");
}

}  // namespace

bool fncSpaltePassworttextVorhanden(Agent& agent) { return hasColumn(agent, "passworttext"); }
bool fncSpalteExterneEmailVorhanden(Agent& agent) { return hasColumn(agent, "externeEmail"); }

bool BenutzerUndDomaeneEinrichten(Agent& agent, ADOConn& conn) {
    const int mode = agent.minor();
    RowValues row = fncZeilenwerteLesen(agent, conn);

    const bool loginTooLong = characters(row.KontoAnmeldeName) > kMaxLogin;
    const bool domainTooLong = characters(row.Domain) > kMaxDomain;
    if (loginTooLong || domainTooLong) {
        if (loginTooLong)
            fncInfo(agent,
                    "Der Kontoanmeldename = '" + row.KontoAnmeldeName + "' bei Benutzer '" + row.Vorname + " " +
                        row.Nachname +
                        "' ist zu lang. Maximale L\u00e4nge Vorname=28 und Nachname=29 oder Gesamtl\u00e4nge 57. "
                        "Fehlgeschlagen",
                    "");
        if (domainTooLong)
            fncInfo(agent,
                    "Der Domainname = '" + row.Domain +
                        "' ist zu lang. Maximale L\u00e4nge des Domainnamens (=Organisationsnamens) = 64. "
                        "Fehlgeschlagen",
                    "");
        return false;
    }

    if (mode == 0 || mode == 4) {
        if (!fncBenutzerkontoEinrichten(agent, conn, row)) return false;
        AdressStatus adressen;
        prcPostfachEinrichten(agent, row, adressen);
        zugangsdatenMail(agent, conn);
    }
    if (mode == 1 || mode == 4) prcOeffentlicheOrdnerEinrichten(agent, conn, row);
    if (mode == 0 || mode == 4) domaenenSchritteUndRueckschreiben(agent, conn, row);
    return true;
}

}  // namespace kwm
