#include "agent/organisation/domaene.h"

#include <exception>

#include "agent/core/console.h"
#include "platform/error/error.h"

namespace kwm {

namespace dir = platform::directory;

namespace {

bool blank(const std::string& s) { return s.find_first_not_of(' ') == std::string::npos; }

}  // namespace

bool fncDomainNeuErstellenOderVorhandeneAktivieren(Agent& agent, dir::Object& oDomain,
                                                   dir::Object& oOU, const std::string& Domain,
                                                   const std::string& DomainBeschreibung) {
    const std::string rdn = "ou=" + dir::EscapeDnValue(Domain);
    const std::string dn = rdn + "," + oDomain.DistinguishedName();
    auto& known = agent.knowledge;
    if (!known.knows(dn)) {
        try {
            auto ou = oDomain.Create("organizationalUnit", rdn);
            if (!blank(DomainBeschreibung)) ou.Put("Description", DomainBeschreibung);
            ou.SetInfo();
            oOU = ou;
            known.learn(dn, ou);
            fncInfo(agent, "Exchange Domain '" + Domain + "' wird in Active Directory neu erstellt... ",
                    "");
            fncInfo(agent, "", "OK");
            return true;
        } catch (const platform::Error&) {
        } catch (const std::exception&) {
        }
    }
    // an earlier row of this cycle made or opened it: the add would only fail again
    dir::Object ou = known.object(dn);
    if (!ou.bound()) {
        ou = oDomain.GetObject("organizationalUnit", rdn);
        known.learn(dn, ou);
    }
    oOU = ou;
    fncInfo(agent, "Exchange Domain '" + Domain + "' ist bereits vorhanden und wird geöffnet...", "");
    fncInfo(agent, "", "OK");
    return true;
}

}  // namespace kwm
