// The values of one User row that every phase of its set-up shares: read once at the start of the
// run, with their defaults, together with the generated password, the mailbox values and the
// protocol strings; and the directory objects the phases leave for the write-back.
//
// A row's set-up: row = fncZeilenwerteLesen(agent, conn) (every mode); then in modes 0 and 4
// fncBenutzerkontoEinrichten(agent, conn, row) (False ends the row) and
// prcPostfachEinrichten(agent, row, adressen); the write-back saves msExchUseOAB on row.Benutzer.
#pragma once
#include <string>
#include <vector>

#include "agent/core/adoconn.h"
#include "agent/core/agent.h"
#include "platform/directory/directory.h"

namespace kwm {

struct RowValues {
    // Account (defaults applied as the table of the account phase gives them).
    std::string Domain;              // DomainInExchange, as read
    std::string DomainBeschreibung;  // "autogeneriert" when empty
    std::string Beschreibung;        // "Autogenerierter Benutzer" when empty
    std::string AngezeigterName, Vorname, Nachname;
    std::string KontoAnmeldeName;  // login, as read
    bool AccountIstDeaktiviert = false;
    std::string BenutzerNameInAD;  // Vorname + " " + Nachname when empty
    std::string Initialen;         // first characters of Vorname and Nachname when empty
    std::string Buero, Rufnummer, RufnummerPrivat, RufnummerPager, RufnummerMobil, RufnummerFax, RufnummerIP,
        Webseite, Strasse, Postfach, Ort, Land, PLZ, Bundesland, Position, Abteilung, Firma;
    bool KennwortLaeuftNieAb = false;  // the column is 1
    std::string MailDomain;            // the row's Domain column (the standard address's console line)

    /// The row's first address row's Email ("" without one); defaulted on Exchange 2007 by the
    /// account phase.
    std::string Email;
    /// Email names a mailbox of the account's own: a catch-all ("@" + domain) does not, so it
    /// is neither the account's mail attribute nor its user principal name.
    bool EigeneEmail() const { return !Email.empty() && Email[0] != '@'; }
    /// That Email as read, before any default: not empty = the account has address rows.
    std::string ErsteEmail;

    // Password.
    std::string Passwort;             // stored code S ("passwort"), "" for NULL
    bool PasswortNull = true;         // S is NULL
    std::string clearPassword;        // "" for NULL, untrimmed
    std::string GeneriertesPasswort;  // G, never shown except by the command-line tool

    // Mailbox.
    bool MailboxEnableStoreDefaults = false;
    std::string MailboxStoreQuota, MailboxOverQuotaLimit, MailboxHardLimit;  // setting when empty
    std::string ProtokollOWA, ProtokollPOP3, ProtokollIMAP;

    // Directory objects of the run: the root (oDomain), the unit (oOU) and the account that the
    // write-back saves msExchUseOAB on (the last one the phases opened).
    platform::directory::Object oDomain, oOU, Benutzer;
};

/// Reads the current record of `conn` (and the first row of ADOConnEmail), generates G and reads
/// the mobile switches into varOMA / varActiveSync. A missing column is a platform::Error.
RowValues fncZeilenwerteLesen(Agent& agent, ADOConn& conn);

/// The three protocol-settings entries of a row: on when the column is 1.
std::string fncProtokollOWA(bool an);
std::string fncProtokollPOP3(bool an);
std::string fncProtokollIMAP(bool an);

/// varOMA 0 / varActiveSync True when the columns OutlookMobileAccess / AktiveSync are 1, else 2 /
/// False; a column that cannot be read counts as on. Reads ADOConnUser; reports nothing.
void prcMobilzugriffLesen(Agent& agent);

}  // namespace kwm
