// Start-up of every build: mode from the version, directory and organisation, second-instance
// guard, settings, database (schema on first use), window layout and the work timer.
#pragma once
#include <string>

#include "agent/core/agent.h"

namespace kwm {

/// The start-up sequence run by the one-shot timer.
void prcProgrammStart(Agent& agent);

/// Organisation of the mail servers listed in the directory's configuration partition;
/// empty when none is listed (the 2007 path).
std::string fncExchangeOrganisation(Agent& agent);
/// Organisation probed by its well-known names below the configuration partition.
std::string fncOrganisationExchange2007(Agent& agent);

/// The organisation named in a mail server's DN; lower-cases its argument in place.
std::string fncOrganisationAusDN(std::string& dn);

void prcDoppelstartStillBeenden(Agent& agent);
void prcStartPruefung(Agent& agent);
void prcDatenbankVerbinden(Agent& agent);
void prcTaskListeVerbergen(Agent& agent);
void prcInitialisieren(Agent& agent);

}  // namespace kwm
