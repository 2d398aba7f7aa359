// The hidden mail contact that an account's forwarding points at.
#pragma once
#include <string>

#include "agent/core/agent.h"
#include "agent/provisioning/adressen.h"
#include "platform/directory/directory.h"

namespace kwm {

/// The contact's name before numbering: <Praefix>_<first 20 of Ziel>_Forward.
std::string fncWeiterleitungsKontaktName(const std::string& Praefix, const std::string& Ziel);
/// What every forwarding contact's description begins with.
inline constexpr const char* kWeiterleitungsKontaktBeschreibung = "Pseudo Kontakt f\u00fcr Weiterleitung von ";

/// Creates the contact <Praefix>_<first 20 of Ziel>_Forward[n] in "ou=<Domain>" of the domain
/// root, numbering until the name is free; its forwarded address is a.varWeiterleitungQuelle.
/// Leaves the name in a.varWeiterleitungKontakt and returns True.
bool fncWeiterleitungsKontaktAnlegen(Agent& agent, AdressStatus& a, const std::string& Domain,
                                     const std::string& Ziel, const std::string& Praefix);

/// Saves a new object: False only when it exists already, True otherwise.
bool fncKontaktSpeichern(platform::directory::Object& Objekt);

}  // namespace kwm
