// The tables of the `exchange` database and the rows the agent seeds into a new one.
#pragma once
#include <string>

#include "agent/core/agent.h"

namespace kwm {

/// The installation's own seed values (build settings, see agent/core/CMakeLists.txt).
struct SeedWerte {
    std::string AdministratorEmail;   // config SPLAMail and ExchangeadminEmail-AKTIV
    std::string ExchangeHostname;     // config ExchangeHostname
    std::string Hostname;             // EXCHANGESERVERHOSTNAME, SHAREPOINTSERVICESHOSTNAME, ExchangeadminName-AKTIV
    std::string SmtpPasswort;         // config SMTPPASS-AKTIV (the status mailbox)
    std::string SmtpBenutzer;         // config SMTPUSER-AKTIV
    std::string SmtpServerAdresse;    // Server column of SMTPPASS-AKTIV
    std::string ServerAdresse;        // Server of the AccountManager row
    std::string AccountManagerEmail;  // externeEmail of the AccountManager row
    // Passwords of the two front-end accounts (8 characters; anything else is stored empty).
    std::string AdministratorPasswort, AccountManagerPasswort;

    static SeedWerte ausBuild();
};

/// Creates the seven tables that are missing and seeds their rows, every statement silently on
/// ADOConnUser; a statement that fails (a seed row that exists) is skipped.
void prcTabellenAnlegenMySQL(Agent& agent, const SeedWerte& seed = SeedWerte::ausBuild());

/// The text of the mailtpl seed rows with that many empty lines at the end.
std::string mailtplText(int trailingEmptyLines);

}  // namespace kwm
