#include "agent/app/wiring.h"

#include "agent/core/adoconn.h"
#include "agent/entry/konsole.h"
#include "agent/organisation/domaene.h"
#include "agent/organisation/empfaengerrichtlinien.h"
#include "agent/provisioning/eintraege.h"
#include "agent/provisioning/exchange2007.h"
#include "agent/provisioning/pflichtfelder.h"
#include "agent/provisioning/verzeichnis.h"
#include "platform/directory/directory.h"

namespace kwm::app {

namespace {

// Until the account set-up is part of the build, a row's set-up is its domain unit; the row is not
// written back, so it waits for the full set-up.
bool domainUnitOfRow(Agent& agent) {
    auto& row = agent.state.ADOConnUser->AdoRst;
    auto oDomain = platform::directory::GetObject("LDAP://" + agent.state.varDCDCDC);
    platform::directory::Object oOU;
    return fncDomainNeuErstellenOderVorhandeneAktivieren(agent, oDomain, oOU, row.field("DomainInExchange").text(),
                                                         row.field("DomainBeschreibung").text());
}

}  // namespace

void installSubsystems(Agent& agent) {
    auto& steps = agent.rowSteps;
    steps.fncPflichtfelderPruefen = fncPflichtfelderPruefen;
    steps.prcEmailUndOrdnerEintraegePruefen = prcEmailUndOrdnerEintraegePruefen;
    steps.BenutzerUndDomaeneEinrichten = domainUnitOfRow;
    steps.recipientPolicies = [](Agent& a) { fncEmpfaengerrichtlinienAnlegen(a); };
    steps.acceptedDomain = createRecipientPolicy2007;
    steps.prcBenutzerLoeschen = [](Agent& a, const std::string& name, const std::string& domain) {
        prcBenutzerLoeschen(a, name, domain);
        return true;
    };
    agent.consoleModeCheck = fncKonsolenModus;
}

}  // namespace kwm::app
