// The agent's shared state (the public variables of the main form) and the context every part of
// the agent works in: the window it reports to, the dialogs it asks with, the build's version and
// the command line. One Agent exists per program run; tests make their own with a HeadlessWindow
// and ScriptedDialogs.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "agent/core/cycle_knowledge.h"
#include "agent/core/hooks.h"
#include "agent/core/installation.h"
#include "agent/core/row_steps.h"
#include "agent/core/window.h"
#include "platform/dialogs/dialogs.h"

namespace kwm {

class ADOConn;  // database connection with its record set (agent/core/database)

/// Thrown to end the program at once (VB's End); main() turns it into the exit code.
/// Deliberately not a std::exception, so local error handlers never swallow it.
struct EndProgram {
    int exitCode = 0;
};

/// Exit codes of the command-line tool (minor 4).
inline constexpr int kKonsoleFertig = 0;           // the row was entered or marked, and the cycle ran
inline constexpr int kKonsoleAbgelehnt = 1;        // the usage text or a refusal
inline constexpr int kKonsoleDatenbankFehler = 2;  // the database failed, or the row was neither written nor found

/// Version of the build: the minor number selects the mode.
struct Version {
    int major = 4;
    int minor = 0;
    int revision = 28;
};

/// The main form's public variables. Variant settings are kept as text.
struct SharedState {
    bool Exchange2007 = false;
    std::string Exchange2007OriginatingServer;
    std::string varWeitergeleitetNach;
    bool varExchangeInstallationIstDeutsch = true;

    int varConsoleCreateInstances = 0;
    int varConsoleInstanceID = 0;
    std::string varConsoleParentUserType, varConsoleExternalMail, varConsoleParentID, varConsoleUserType,
        varConsoleParentName, varConsoleDomain, varConsoleLogin, varConsoleFirst, varConsoleLast;
    bool varConsole = false;
    // What the tool's run achieved: a database failure stopped it; the row was written or marked;
    // why the row could not be written.
    bool varConsoleDatenbankFehler = false;
    bool varConsoleEingetragen = false;
    std::string varConsoleEintragFehler;
    int varConfig = 0;

    std::string varOrganisation;
    std::string varDCDCDC;
    std::string varTOPLEVEL;
    bool varThreadKontrolle = false;
    int varPasswortMaxLaenge = 8;
    std::string varOMA;
    bool varActiveSync = false;
    std::string varTopLevelDomainNameFuerStandardMail;
    int varSleepShort = 2, varSleepLong = 3, varSleepVeryLong = 4;

    std::string BriskoServerIP;
    std::string BriskoVollstaendigerDomainName, BriskoOrganisation, BriskoAdministratorName,
        BriskoAdministratorPasswort;
    std::string varPfadFuerIni;  // program folder & "\"

    std::string varExchangeAdministratorName, varExchangeVollstaendigerDomainName;

    // Settings read by the configuration store.
    std::string varDatenbankServerIP, varDatenbankServerPasswort, varDatenbankServerBenutzername,
        varODBCTreiberName, varMailboxStoreQuota, varMailboxOverQuotaLimit, varMailboxHardLimit,
        varExchangeServerIP, varExchangeAdministratorPasswort, varExchangeOrganisation,
        varEmpfaengerrichtlinienPasswort;

    // The six connections (all to the same database).
    std::shared_ptr<ADOConn> ADOConnUser, ADOConnEmail, ADOConnTemp, ADOConnAlleDomains,
        ADOConnAlleDomainsUndUser, ADOConnOeffentlicheOrdner;

    // Directory objects of the current row are held by the provisioning code.
};

class Agent {
public:
    Agent(Window& mainWindow, platform::dialogs::Dialogs& dialogBoxes, Version buildVersion,
          std::string programTitle, std::string programCommandLine)
        : window(mainWindow), dialogs(dialogBoxes), version(buildVersion), title(std::move(programTitle)),
          commandLine(std::move(programCommandLine)) {}

    Window& window;
    platform::dialogs::Dialogs& dialogs;
    Version version;
    std::string title;        // program title ("KWM", "PXR", "" once hidden from the task list)
    std::string commandLine;  // the whole command line after the program name, as one text
    SharedState state;
    Hooks hooks;  // procedures the main form calls (start-up, connect, cycle)

    /// Date and time text of a console line; tests may replace it.
    std::function<std::string()> timeText;
    /// Current date and time as the system's default text (console time text, row dates).
    std::string nowText() const;

    /// Fixed values of one installation (empty turns their branch off).
    InstallationSettings settings;
    /// The row steps of the subsystems above the core.
    RowSteps rowSteps;
    /// Whether another copy of this program runs (App.PrevInstance); the builds plug it in.
    std::function<bool()> otherInstanceRuns = [] { return false; };
    /// The console-mode check of the command-line tool (usage text, argument check).
    std::function<void(Agent&)> consoleModeCheck;

    /// Reads one attribute of the directory's "LDAP://RootDSE"; when unset the directory layer
    /// answers (see readRootDseAttribute). Tests without a directory server set it.
    std::function<std::string(const std::string& attribute)> rootDseAttribute;
    /// This machine's address where the public-folder steps address their own server; when unset
    /// GetLocalIP answers. Tests point it at their private servers.
    std::function<std::string()> localAddress;

    /// What the running work cycle made or found in the directory (forgotten when a cycle starts).
    CycleKnowledge knowledge;

    /// Calls of fncInfo since the console was last cleared (private to the console).
    int fncInfoAufrufe = 0;

    int minor() const { return version.minor; }
};

}  // namespace kwm
