#include "agent/provisioning/weiterleitung.h"

#include <exception>

#include "agent/core/root_dse.h"
#include "agent/provisioning/zeichen.h"
#include "platform/exchange/mailbox.h"

namespace kwm {

namespace dir = platform::directory;

bool fncKontaktSpeichern(dir::Object& Objekt) {
    try {
        Objekt.SetInfo();
    } catch (const platform::Error& e) {
        const std::string& d = e.description();
        return !(d.size() >= 23 && d.substr(23) == "Das Objekt ist bereits vorhanden. ");
    } catch (const std::exception&) {
    }
    return true;
}

std::string fncWeiterleitungsKontaktName(const std::string& Praefix, const std::string& Ziel) {
    return Praefix + "_" + zeichen::Left(Ziel, 20) + "_Forward";
}

bool fncWeiterleitungsKontaktAnlegen(Agent& agent, AdressStatus& a, const std::string& Domain,
                                     const std::string& Ziel, const std::string& Praefix) {
    a.varWeiterleitungKontakt.clear();
    const std::string basis = fncWeiterleitungsKontaktName(Praefix, Ziel);
    for (long n = 1;; ++n) {
        const std::string name = n == 1 ? basis : basis + std::to_string(n);
        dir::Object root = dir::GetObject("LDAP://" + readRootDseAttribute(agent, "defaultNamingContext"));
        dir::Object ou = root.GetObject("organizationalUnit", "ou=" + dir::EscapeDnValue(Domain));
        dir::Object kontakt = ou.Create("contact", "cn=" + dir::EscapeDnValue(name));
        kontakt.Put("mailNickname", "testalias");
        kontakt.Put("displayName", name);
        kontakt.Put("targetAddress", "SMTP:" + Ziel);
        kontakt.Put("systemFlags", static_cast<long long>(0x60000000));
        kontakt.Put("description", kWeiterleitungsKontaktBeschreibung + a.varWeiterleitungQuelle +
                                       " nach " + Ziel + " - Autogenerierter Kontakt");
        platform::exchange::AutoGenerateEmailAddresses(kontakt, false);
        kontakt.Put("proxyAddresses", "SMTP:" + Ziel);
        if (fncKontaktSpeichern(kontakt)) {
            a.varWeiterleitungKontakt = name;
            return true;
        }
    }
}

}  // namespace kwm
