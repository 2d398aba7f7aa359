// Exchange 2007 work of a row through management-shell scripts: the mailbox with its limits, the
// accepted domain, the removal of a mail user and a domain's public folder with one user's right.
// Every value goes into the scripts as a PowerShell literal; failures to write or start pass to
// the caller as platform::Error; what the shell does is never examined.
#pragma once
#include <string>

#include "agent/core/agent.h"

namespace kwm {

/// The values of a new mailbox, in the order of prcMailboxAnlegen2007.
struct Mailbox2007 {
    std::string UserPrincipalName;
    std::string Alias;
    std::string Name;
    std::string OrganizationalUnit;
    std::string Passwort;
    std::string Vorname;
    std::string Nachname;
    std::string AngezeigterName;
    std::string ResetPasswordOnNextLogon = "False";  // "True" or "False" (case-insensitive)
    std::string IssueWarningQuota, ProhibitSendQuota, ProhibitSendReceiveQuota;
};

/// New-mailbox through create07.ps1 / ps_starting.bat (pause 10 s), then the three limits through
/// ps_quota.bat (pause 5 s). The script with the password is owner-only and removed after its pause.
void prcMailboxAnlegen2007(Agent& agent, const Mailbox2007& m);

/// New-AcceptedDomain for the domain (one run, 10 s).
void createRecipientPolicy2007(Agent& agent, const std::string& Domain);
/// Remove-MailUser of that identity (one run, 10 s).
void prcBenutzerLoeschen2007(Agent& agent, const std::string& Identity);
/// New-PublicFolder, then Add-PublicFolderClientPermission for the user (two runs, 10 s each).
void prcOeffentlichenOrdnerErstellen2007(Agent& agent, const std::string& Ordner,
                                         const std::string& Benutzer);

}  // namespace kwm
