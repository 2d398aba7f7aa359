// Keeps the accounts of one hosted domain out of the global address lists of the other hosted
// domains of this server. Exchange 2007: shell scripts deny the new account every right on the
// default list and on the lists of the other domains. Exchange 2003: a security group per domain
// holding the accounts of every other domain, denied every right on that domain's list.
#pragma once
#include <string>

#include "agent/core/agent.h"

namespace kwm {

/// Entry point, once per provisioned row. Always false. Errors of the loops are swallowed; on
/// Exchange 2007 an error before the loop (the short domain name, a script file) passes on.
bool fncRechteJederUndAuthentifiziertEntfernen(Agent& agent, const std::string& Domain,
                                               const std::string& BenutzerKontoAnmeldename);

/// The next-to-last "DC=" label of a directory path, in upper case ("DC=example,DC=local" ->
/// "EXAMPLE"); "" without "DC=". A path with a single label raises platform::Error 5.
std::string fncKurzDomainAusDC(const std::string& pfad);

/// The distinguished name of the global address list `name`, through a shell script that writes
/// it into ExchangeScripts\temp.txt; "" when none came back.
std::string fncGALDistinguishedName(Agent& agent, const std::string& name);

/// The public-folder database's name ("" when not found); sets Exchange2007OriginatingServer.
std::string fncPublicFolderDatabaseName(Agent& agent);

/// Runs ExchangeScripts\editgal.ps1 through ps_starting.bat and waits the script pause.
void prcPowershellSkriptStarten(Agent& agent);

/// Exchange 2003: rebuilds the groups and locks of every hosted domain of this server.
void prcGALSperrenExchange2003(Agent& agent, const std::string& Domain);

/// Adds the account "cn=<name>,ou=<memberDomain>,<default context>" to the group of domain D,
/// creating the group first when it does not exist.
void prcSicherheitsgruppeMitgliedHinzufuegen(Agent& agent, const std::string& name, const std::string& D,
                                             const std::string& mitgliedDomain);

/// True when the group of domain D can be bound below the root context R.
bool fncSicherheitsgruppeVorhanden(const std::string& D, const std::string& R);

/// Denies the trustee every right on the object; reports the outcome on the console.
bool fncGALSperren(Agent& agent, const std::string& pfad, const std::string& trustee);

/// Adds one access entry to the discretionary list of the object. False on any failure (no such
/// object, a trustee that names no account).
bool SetRight(const std::string& objectDN, long accessrights, long accesstype, long aceinheritflags,
              const std::string& objectGUID, const std::string& inheritedObjectGUID,
              const std::string& trustee);

/// The common name of domain D's group: D + "-Sicherheitsgruppe", cut to 64 characters.
std::string fncSicherheitsgruppeCN(const std::string& D);

}  // namespace kwm
