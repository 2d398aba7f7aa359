#include "agent/provisioning/pflichtfelder.h"

#include "agent/core/datenbank.h"
#include "agent/core/console.h"

namespace kwm {

bool fncFeldLeer(Agent& agent, const std::string& Feldname) {
    const auto wert = agent.state.ADOConnUser->AdoRst.field(Feldname);
    return wert.isNull() || wert.text().empty();
}

bool fncPflichtfelderPruefen(Agent& agent) {
    static const char* const pflichtfelder[] = {"DomainInExchange", "Domain",  "BenutzerNameInAD",
                                                "AngezeigterName",  "KontoAnmeldeName",
                                                "Vorname",          "Nachname"};
    bool vollstaendig = true;
    for (const char* feld : pflichtfelder) {
        if (fncFeldLeer(agent, feld)) {
            fncInfo(agent,
                    std::string("Das Feld '") + feld +
                        "' enthält keine Daten. Dies ist ein Wert, der zwingend erforderlich ist. "
                        "Der Benutzer kann nicht angelegt werden. Fehlgeschlagen",
                    "");
            vollstaendig = false;
        }
    }
    return vollstaendig;
}

}  // namespace kwm
