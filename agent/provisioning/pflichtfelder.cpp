#include "agent/provisioning/pflichtfelder.h"

#include <string>
#include <vector>

#include "agent/core/console.h"
#include "agent/core/datenbank.h"
#include "agent/core/directory_names.h"

namespace kwm {
namespace {
const std::string kNichtAngelegt = "Der Benutzer kann nicht angelegt werden. Fehlgeschlagen";
}  // namespace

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
                        "' enthält keine Daten. Dies ist ein Wert, der zwingend erforderlich ist. " +
                        kNichtAngelegt,
                    "");
            vollstaendig = false;
        }
    }
    // The domain becomes a unit, a folder, script and file names and filter values: anything but a
    // DNS name could reach another customer's objects there.
    std::vector<std::string> keinDnsName;
    for (const char* feld : {"DomainInExchange", "Domain"}) {
        if (!fncFeldLeer(agent, feld) && !fncIstDnsName(agent.state.ADOConnUser->AdoRst.field(feld).text()))
            keinDnsName.push_back(feld);
    }
    if (keinDnsName.size() == 1)
        fncInfo(agent, "Das Feld '" + keinDnsName[0] + "' enthält keinen DNS-Namen. " + kNichtAngelegt, "");
    if (keinDnsName.size() == 2)
        fncInfo(agent, "Die Felder 'DomainInExchange' und 'Domain' enthalten keinen DNS-Namen. " + kNichtAngelegt,
                "");
    return vollstaendig && keinDnsName.empty();
}

}  // namespace kwm
