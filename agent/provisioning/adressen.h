// The e-mail address list of an account from its Email rows: the proxy addresses with the primary
// "SMTP:" entry, the catch-all flag and the forwarding, and on Exchange 2007 the push of every
// address to the mailbox by script (after removing what the previous run pushed).
#pragma once
#include <string>
#include <vector>

#include "agent/core/agent.h"

namespace kwm {

/// The per-row address state the mailbox phase resets before the address step and reads after it.
struct AdressStatus {
    bool varCatchAll = false;
    std::string varWeiterleitungAn;      // trimmed target; empty = no forwarding
    std::string varWeiterleitungZiel;    // the same, untrimmed
    std::string varWeiterleitungQuelle;  // the forwarded address (as stored)
    std::string varWeiterleitungKontakt;
    bool varWeiterleitungUndEmpfaenger = false;
    /// Element 0 stays empty; the addresses stand at 1 and up.
    std::vector<std::string> varProxyAdressen{std::string()};

    void zuruecksetzen() { *this = AdressStatus(); }
};

/// Walks the rows of ADOConnEmail: fills `a`, sets varWeitergeleitetNach and writes
/// WeitergeleitetNach of forwarding rows at once. `login` is the account's KontoAnmeldeName on
/// Exchange 2007 (then every entry is pushed) and "" on Exchange 2003. Errors pass to the caller.
void fncEmailAdressenAufbauen(Agent& agent, AdressStatus& a, const std::string& login);

/// Writes ps_mailex.bat.
void prcMailexBatchSchreiben(Agent& agent);

/// Removes from the mailbox every entry of the login's address file; silent on any failure.
void prcAlteEmailAdressenEntfernen(Agent& agent, const std::string& login);

/// Upper bound of varProxyAdressen (0 when it holds nothing).
int fncProxyAdressenObergrenze(const AdressStatus& a);

/// The name of the login's address file ("<login>.pkm"); a login that could name another place
/// is refused with platform::Error 52.
std::string fncAdressDateiName(const std::string& login);

/// The four lines of mailex.ps1 for adding ("Add") or removing ("remove") one entry.
std::vector<std::string> fncMailexZeilen(const std::string& login, const std::string& methode,
                                         const std::string& eintrag);

}  // namespace kwm
