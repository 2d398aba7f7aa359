#include "agent/app/wiring.h"

#include "agent/core/adoconn.h"
#include "agent/entry/konsole.h"
#include "agent/organisation/empfaengerrichtlinien.h"
#include "agent/provisioning/eintraege.h"
#include "agent/provisioning/einrichten.h"
#include "agent/provisioning/exchange2007.h"
#include "agent/provisioning/pflichtfelder.h"
#include "agent/provisioning/verzeichnis.h"
#include "platform/directory/directory.h"

namespace kwm::app {

void installSubsystems(Agent& agent) {
    auto& steps = agent.rowSteps;
    steps.fncPflichtfelderPruefen = fncPflichtfelderPruefen;
    steps.prcEmailUndOrdnerEintraegePruefen = prcEmailUndOrdnerEintraegePruefen;
    steps.BenutzerUndDomaeneEinrichten = [](Agent& a) { return BenutzerUndDomaeneEinrichten(a, *a.state.ADOConnUser); };
    steps.recipientPolicies = [](Agent& a) { fncEmpfaengerrichtlinienAnlegen(a); };
    steps.acceptedDomain = createRecipientPolicy2007;
    steps.prcBenutzerLoeschen = [](Agent& a, const std::string& name, const std::string& domain) {
        prcBenutzerMitKontaktenLoeschen(a, name, domain);
        return true;
    };
    agent.consoleModeCheck = fncKonsolenModus;
    agent.hooks.prcKonsolenBenutzerAnlegen = prcKonsolenBenutzerAnlegen;
}

}  // namespace kwm::app
