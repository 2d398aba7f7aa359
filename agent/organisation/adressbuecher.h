// The address objects of one hosted domain, so that its users see only their own domain: the
// web-mail search base of a user, an address list, an offline address book and a global address
// list. Created anew for every provisioned row; for a domain that has them the creation fails and
// is passed over.
#pragma once
#include <string>

#include "agent/core/agent.h"

namespace kwm {

/// Sets msExchQueryBaseDN of the user "CN=<cn>" in the unit of Domain to that unit. Silent on any
/// failure.
void prcOWASucheEinschraenken(Agent& agent, const std::string& cn, const std::string& Domain);

/// Exchange 2003: the address list "cn=<Domain>" in All Address Lists, bound through this
/// computer; silent on any failure. Exchange 2007: prcAdresslisteAnlegen2007(Domain + "ADR").
/// The login is not used.
void prcAdresslisteAnlegen(Agent& agent, const std::string& Domain, const std::string& login);
/// The New-AddressList script of the list `name` (its members: custom attribute 15 = name).
/// A file or start failure passes to the caller.
void prcAdresslisteAnlegen2007(Agent& agent, const std::string& name, const std::string& Domain,
                               const std::string& login);

/// Exchange 2003: the offline address book "cn=<Domain>"; a failure's description goes to the
/// console. A failure to make its GUID ends the program. Exchange 2007:
/// prcOfflineAdressbuchAnlegen2007. The login is not used.
void prcOfflineAdressbuchAnlegen(Agent& agent, const std::string& Domain, const std::string& login);
/// The New-OfflineAddressBook script "<Domain> OAB" over the list "<Domain>ADR".
void prcOfflineAdressbuchAnlegen2007(Agent& agent, const std::string& Domain);

/// The global address list "CN=<Domain>" (in the directory on either server version), appended to
/// the organisation's globalAddressList; silent on failure. Then, always, the restriction of the
/// global address lists for the new account (fncRechteJederUndAuthentifiziertEntfernen).
void prcGlobaleAdresslisteAnlegen(Agent& agent, const std::string& Domain,
                                  const std::string& BenutzerKontoAnmeldename);

}  // namespace kwm
