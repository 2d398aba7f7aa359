#include "agent/provisioning/verzeichnis.h"

#include <exception>
#include <vector>

#include "agent/core/root_dse.h"
#include "agent/provisioning/exchange2007.h"
#include "agent/provisioning/weiterleitung.h"
#include "agent/provisioning/zeichen.h"
#include "platform/directory/directory.h"
#include "platform/text/cp1252.h"

namespace kwm {

namespace dir = platform::directory;

namespace {

std::string ersterPostfachspeicher(const std::string& server, const std::string& nc) {
    // The naming context comes from the directory; the server address is a setting and must
    // not reach beyond the host part of the path.
    if (nc.find_first_of("<>;") != std::string::npos) return "";
    if (server.find_first_of("/<>; \t") != std::string::npos) return "";
    try {
        const std::string pfad = server.empty() ? nc : server + "/" + nc;
        const auto rs = platform::directory::Query(
            "<LDAP://" + pfad + ">;(objectCategory=msExchPrivateMDB);name,adspath;subtree");
        if (rs.empty()) return "";
        return rs.value(0, "ADsPath");
    } catch (const std::exception&) {
        return "";
    }
}

// The names of the contacts the row set-up made for the account cn in unit ou that no other
// account forwards to. A directory failure yields what was found until then.
std::vector<std::string> weiterleitungsKontakte(Agent& agent, const std::string& cn, const std::string& ou) {
    std::vector<std::string> namen;
    try {
        const std::string nc = readRootDseAttribute(agent, "defaultNamingContext");
        const std::string unit = "OU=" + dir::EscapeDnValue(ou) + "," + nc;
        // The account's name as the server spells it, to tell it from the accounts it returns;
        // an account that is gone already leaves its unused contacts to be found all the same.
        std::string konto;
        try {
            const auto selbst = dir::Query("<LDAP://CN=" + dir::EscapeDnValue(cn) + "," + unit +
                                           ">;(objectClass=*);distinguishedName;base");
            if (!selbst.empty()) konto = selbst.value(0, "distinguishedName");
        } catch (const platform::Error&) {
        }
        const auto kontakte = dir::Query("<LDAP://" + unit + ">;(&(objectClass=contact)(cn=" +
                                         dir::EscapeFilterValue(zeichen::Left(cn, 20)) +
                                         "_*_Forward*)(description=" +
                                         dir::EscapeFilterValue(kWeiterleitungsKontaktBeschreibung) +
                                         "*));cn,distinguishedName;onelevel");
        for (std::size_t i = 0; i < kontakte.rows.size(); ++i) {
            const std::string kontaktDn = kontakte.value(i, "distinguishedName");
            // Another account's name may begin with the same 20 characters.
            const auto nutzer = dir::Query("<LDAP://" + nc + ">;(altRecipient=" +
                                           dir::EscapeFilterValue(kontaktDn) + ");distinguishedName;subtree");
            bool fremd = false;
            for (std::size_t j = 0; j < nutzer.rows.size(); ++j) {
                if (!platform::text::iequals(nutzer.value(j, "distinguishedName"), konto)) fremd = true;
            }
            if (!fremd) namen.push_back(kontakte.value(i, "cn"));
        }
    } catch (const std::exception&) {
    }
    return namen;
}

}  // namespace

void prcBenutzerMitKontaktenLoeschen(Agent& agent, const std::string& cn, const std::string& ou) {
    for (const auto& kontakt : weiterleitungsKontakte(agent, cn, ou)) prcBenutzerLoeschen(agent, kontakt, ou);
    prcBenutzerLoeschen(agent, cn, ou);
}

void prcBenutzerLoeschen(Agent& agent, const std::string& cn, const std::string& ou) {
    if (agent.state.Exchange2007) {
        prcBenutzerLoeschen2007(agent, cn);
        return;
    }
    try {
        const std::string nc = readRootDseAttribute(agent, "defaultNamingContext");
        auto objekt =
            platform::directory::GetObject("LDAP://CN=" + platform::directory::EscapeDnValue(cn) +
                                           ",OU=" + platform::directory::EscapeDnValue(ou) + "," + nc);
        objekt.DeleteObject(0);
    } catch (const std::exception&) {
    }
}

std::string FindAnyMDB_Mit_IP(Agent& agent, const std::string& strConfigurationNC) {
    if (agent.state.BriskoServerIP.empty()) return "";
    return ersterPostfachspeicher(agent.state.BriskoServerIP, strConfigurationNC);
}

std::string FindAnyMDB_Ohne_IP(Agent& /*agent*/, const std::string& strConfigurationNC) {
    return ersterPostfachspeicher("", strConfigurationNC);
}

}  // namespace kwm
