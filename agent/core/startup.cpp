#include "agent/core/startup.h"

#include "agent/core/console.h"
#include "agent/core/datenbank.h"
#include "agent/core/directory_names.h"
#include "agent/core/main_form.h"
#include "agent/core/network.h"
#include "agent/core/password_encoding.h"
#include "agent/core/program_folder.h"
#include "agent/core/root_dse.h"
#include "agent/core/schema.h"
#include "agent/core/settings.h"
#include "platform/directory/directory.h"
#include "platform/error/error.h"
#include "platform/exchange/server_state.h"
#include "platform/instance/instance.h"
#include "platform/text/cp1252.h"

namespace kwm {
namespace {

using platform::dialogs::vbDefaultButton2;
using platform::dialogs::vbInformation;
using platform::dialogs::vbYes;
using platform::dialogs::vbYesNo;

const char* const kInstallV = "Software\\Ravelin\\InstallV";

// Sets the caption and, while another copy of this program runs, asks whether to go on.
void secondInstanceQuestion(Agent& agent, const std::string& name) {
    if (agent.title != name || !agent.otherInstanceRuns()) return;
    if (agent.commandLine == "/nomessage") throw EndProgram{0};
    agent.window.hideWindow();
    const auto answer = agent.dialogs.msgBox(
        name + " is already running on this server. It is not recommended to have multiple copies of this "
               "program running in the background. Changes to a user's mailbox may be overwritten. Start anyway?",
        vbYesNo | vbInformation | vbDefaultButton2, "Attention");
    if (answer != vbYes) throw EndProgram{0};
    agent.window.showWindow();
}

}  // namespace

std::string fncOrganisationAusDN(std::string& dn) {
    const std::string original = dn;
    dn = platform::text::lower(dn);
    const std::string marker = "administrative groups";
    const auto at = dn.find(marker);
    if (at == std::string::npos) return {};
    const auto from = at + marker.size() + 4;
    if (from > dn.size()) return {};
    const auto comma = dn.find(',', from);
    if (comma == std::string::npos) return {};
    return original.substr(from, comma - from);
}

std::string fncExchangeOrganisation(Agent& agent) {
    std::string organisation;
    try {
        for (auto dn : platform::exchange::serverDistinguishedNames())
            organisation = fncOrganisationAusDN(dn);
    } catch (const platform::Error&) {
        // No server state means the 2007 path; the caller decides from the empty result.
    }
    agent.state.varOrganisation = organisation;
    return organisation;
}

std::string fncOrganisationExchange2007(Agent& agent) {
    for (const char* name : {"Erste Organisation", "First Organization"}) {
        try {
            platform::directory::GetObject(std::string("LDAP://CN=") + name +
                                      ",CN=Microsoft Exchange,CN=Services,CN=Configuration," +
                                      agent.state.varDCDCDC);
            return name;
        } catch (const platform::Error&) {
        }
    }
    return {};
}

void prcDoppelstartStillBeenden(Agent& agent) {
    const bool known = agent.title == "KWM" || agent.title == "PXR" || agent.title.empty();
    if (known && agent.otherInstanceRuns() && agent.commandLine == "/nomessage") throw EndProgram{0};
}

void prcDatenbankVerbinden(Agent& agent) {
    auto& s = agent.state;
    IniDateiLesen(agent);
    if (!s.ADOConnUser) s.ADOConnUser = std::make_shared<ADOConn>();
    const std::string connection = fncVerbindungsString(s);
    if (!s.ADOConnUser->Connect(connection, &agent.window)) {
        // The failed Connect keeps no text: a second attempt gives the description to show.
        std::string error;
        try {
            platform::database::Connection probe;
            probe.open(connection);
        } catch (const platform::Error& e) {
            error = e.description();
        }
        const auto answer = agent.dialogs.msgBox(
            "An attempt to open a connection to database 'exchange' on " + s.varDatenbankServerIP +
                " failed. Username was '" + s.varDatenbankServerBenutzername + "'.\r\r" + "Thrown error was:\r\r" +
                error + "\r\r" +
                "Do you want to delete these login credentials and try again? After you press 'yes' you will have "
                "to enter database information again. After pressing 'yes' or 'no' the program will end. Please "
                "examine database connectivity and restart this program.  [Depending on your installation it can "
                "sometimes help to change the IP to localhost - when the database is in fact installed locally.]",
            vbYesNo, "ATTENTION");
        if (answer == vbYes) {
            for (const char* key : {"DatenbankServerIP", "DatenbankServerPasswort", "DatenbankServerBenutzername"})
                RegistryStringSchreiben(std::string("Software\\Ravelin\\") + key, "");
        }
        throw EndProgram{agent.minor() == 4 ? kKonsoleDatenbankFehler : 0};
    }
    if (!InitialAbfrage(agent, "select * from " + fncUser(), *s.ADOConnUser)) prcTabellenAnlegenMySQL(agent);
}

void prcStartPruefung(Agent& agent) {
    prcDatenbankVerbinden(agent);
    const auto& v = agent.version;
    if (agent.minor() == 0) {
        agent.window.setCaption("KWM V" + std::to_string(v.major) + "." + std::to_string(v.revision));
        secondInstanceQuestion(agent, "KWM");
    } else if (agent.minor() == 1) {
        agent.window.setCaption("KWM \u00d6ffentliche Ordner Rechtevergabe Admin V" + std::to_string(v.major) + "." +
                                std::to_string(v.revision));
        secondInstanceQuestion(agent, "PXR");
    }
}

void prcTaskListeVerbergen(Agent& agent) { agent.title.clear(); }

void prcInitialisieren(Agent& agent) {
    fncInfo(agent, "Lade Daten aus der Ini-Datei...", "");
    IniDateiLesen(agent);
    prcVerbinden(agent);
    if (agent.minor() != 4) prcGueltigkeitspruefung(agent);
    prcSchaltflaechenAktivieren(agent);
}

void prcProgrammStart(Agent& agent) {
    auto& s = agent.state;
    auto& w = agent.window;
    s.varPfadFuerIni = programFolderText();
    agent.settings = readInstallationSettings(s.varPfadFuerIni + "Ravelin.ini");
    s.varExchangeInstallationIstDeutsch = true;

    if (WrapCrypt(RegistryStringLesen(kInstallV), "d", false).empty()) {
        const auto answer = agent.dialogs.msgBox("Please press 'yes' if Exchange Server is an English version",
                                                 vbYesNo, "One time question");
        RegistryStringSchreiben(kInstallV, WrapCrypt(answer == vbYes ? "True" : "False", "c", false));
    }
    s.varExchangeInstallationIstDeutsch = WrapCrypt(RegistryStringLesen(kInstallV), "d", false) != "True";

    s.varConsole = agent.minor() == 4;

    // A failed bind here is not caught: start-up stops.
    s.varDCDCDC = readRootDseAttribute(agent, "defaultnamingcontext");
    s.varOrganisation = fncExchangeOrganisation(agent);
    if (s.varOrganisation.empty()) {
        s.Exchange2007 = true;
        s.varOrganisation = fncOrganisationExchange2007(agent);
    }
    s.varTOPLEVEL = fncDNzuDomainName(s.varDCDCDC);

    if (!s.varConsole) {
        prcDoppelstartStillBeenden(agent);
        prcStartPruefung(agent);
        if (agent.minor() == 0) prcNetzwerkUndErsteDomain(agent);
    }

    w.setTimerInterval(Timer::Timer2, 10000);

    if (agent.minor() == 4) {
        prcTaskListeVerbergen(agent);
    } else {
        prcFensterEinrichten(agent);
        prcInitialisieren(agent);
    }

    w.setTimerEnabled(Timer::Timer2, w.isChecked(Control::chkAuto));
    prcKundenOberflaeche(agent);

    if (s.varConsole) {
        w.setWindowState(WindowState::Normal);
        prcInitialisieren(agent);
        if (agent.consoleModeCheck) agent.consoleModeCheck(agent);
        const std::string devDirectory = agent.settings.developmentDirectoryName;
        if (devDirectory.empty() || s.varDCDCDC != devDirectory) s.BriskoServerIP = "localhost";
    }

    w.setWindowState(WindowState::Minimized);
}

}  // namespace kwm
