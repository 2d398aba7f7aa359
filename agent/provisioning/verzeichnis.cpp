#include "agent/provisioning/verzeichnis.h"

#include "agent/core/root_dse.h"
#include "agent/provisioning/exchange2007.h"
#include "platform/directory/directory.h"

namespace kwm {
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

}  // namespace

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
