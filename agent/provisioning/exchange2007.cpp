#include "agent/provisioning/exchange2007.h"

#include "agent/core/console.h"
#include "agent/core/exchange_scripts.h"
#include "agent/provisioning/passwort.h"
#include "platform/text/cp1252.h"

namespace kwm {
namespace {

bool nurZiffern(const std::string& s) {
    if (s.empty()) return false;
    for (const char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// A limit after its switch: digits as they are, nothing for an empty one, anything else a literal.
std::string grenze(const std::string& wert) {
    if (wert.empty() || nurZiffern(wert)) return wert;
    return psLiteral(wert);
}

bool liestSichAlsWahr(const std::string& wert) {
    std::string s = wert;
    while (!s.empty() && s.front() == ' ') s.erase(s.begin());
    while (!s.empty() && s.back() == ' ') s.pop_back();
    if (platform::text::iequals(s, "true")) return true;
    if (fncIstNumerisch(s)) return std::strtod(s.c_str(), nullptr) != 0.0;
    return false;
}

struct Lauf {
    const char* skriptFortschritt;
    const char* konsolenzeile;
    const char* batchFortschritt;
};

void einzelLauf(Agent& agent, const Lauf& lauf, const std::string& befehl) {
    exchangeSkriptSchreiben("create07.ps1", {echoZeile(lauf.skriptFortschritt), befehl, ""});
    fncInfo(agent, lauf.konsolenzeile, "");
    agent.window.processEvents();
    batchSchreiben("ps_starting.bat", lauf.batchFortschritt, shellZeileSkript("create07.ps1"));
    batchStarten("ps_starting.bat", Fensterstil::MinimiertMitFokus, kPauseCreate07);
}

}  // namespace

void prcMailboxAnlegen2007(Agent& /*agent*/, const Mailbox2007& m) {
    // Built first: a value that cannot stand in the batch line stops the operation before the
    // mailbox is made.
    const std::string quota =
        shellZeileBefehl("set-mailbox -identity " + psLiteral(m.Alias) + " -IssueWarningQuota " +
                         grenze(m.IssueWarningQuota) + " -ProhibitSendQuota " + grenze(m.ProhibitSendQuota) +
                         " -ProhibitSendReceiveQuota " + grenze(m.ProhibitSendReceiveQuota));

    const std::string mailbox =
        "New-mailbox -UserPrincipalName " + psLiteral(m.UserPrincipalName) + " -alias " + psLiteral(m.Alias) +
        " -database \"First Storage Group\\Mailbox Database\" -Name " + psLiteral(m.Name) +
        " -OrganizationalUnit " + psLiteral(m.OrganizationalUnit) + " -password $password -FirstName " +
        psLiteral(m.Vorname) + " -LastName " + psLiteral(m.Nachname) + " -DisplayName " +
        psLiteral(m.AngezeigterName) + " -ResetPasswordOnNextLogon " +
        (liestSichAlsWahr(m.ResetPasswordOnNextLogon) ? "$True" : "$False");
    skriptLaufen({.skriptdatei = "create07.ps1",
                  .skriptzeilen = {echoZeile("Batchdatei wird verwarbeitet..."),
                                   "$password = ConvertTo-SecureString " + psLiteral(m.Passwort) +
                                       " -asplaintext -force",
                                   "", mailbox, echoZeile("Batchdatei beendet."), ""},
                  .batchFortschritt = "Batchdatei 2 wird verwarbeitet...",
                  .pause = kPauseCreate07,
                  .geheim = true});

    batchSchreiben("ps_quota.bat", "Batchdatei 3 wird verwarbeitet...", quota);
    batchStarten("ps_quota.bat", Fensterstil::MinimiertMitFokus, kPauseQuota);
}

void createRecipientPolicy2007(Agent& agent, const std::string& Domain) {
    einzelLauf(agent,
               {"Batchdatei RecipientPolicy wird erstellt...", "Recipient Policy is being created...",
                "Batchdatei RecipientPolicy wird verwarbeitet..."},
               "New-AcceptedDomain -DomainName " + psLiteral(Domain) + " -Name " + psLiteral(Domain));
}

void prcBenutzerLoeschen2007(Agent& agent, const std::string& Identity) {
    einzelLauf(agent,
               {"Batchdatei BenutzerLoeschen wird erstellt...", "User is being deleted...",
                "Batchdatei BenutzerLoeschen wird verwarbeitet..."},
               "Remove-MailUser -Identity " + psLiteral(Identity) + " -Confirm:$false");
}

void prcOeffentlichenOrdnerErstellen2007(Agent& agent, const std::string& Ordner,
                                         const std::string& Benutzer) {
    einzelLauf(agent,
               {"Batchdatei Create Public Folder wird erstellt...", "Public folder is being created...",
                "Batchdatei Create Public Folder wird verwarbeitet..."},
               "New-PublicFolder -Name " + psLiteral(Ordner));
    einzelLauf(
        agent,
        {"Batchdatei Create Public Folder wird erstellt...", "Public folder restriction is being created...",
         "Batchdatei Create Public Folder Restriction wird verwarbeitet..."},
        "Add-PublicFolderClientPermission -Identity " + psLiteral("\\" + Ordner) + " -User " +
            psLiteral(Benutzer) + " -AccessRights CreateItems, DeleteOwnedItems");
}

}  // namespace kwm
