#include "agent/organisation/oeffentliche_ordner.h"

#include "agent/core/console.h"
#include "agent/core/local_address.h"

namespace kwm {

std::string lokaleAdresse(Agent& agent) {
    return agent.localAddress ? agent.localAddress() : GetLocalIP();
}

platform::webstore::Settings webStoreSettings(const Agent& agent) {
    return {agent.settings.webStorePort, agent.state.BriskoAdministratorName,
            agent.state.BriskoAdministratorPasswort};
}

bool fncOeffentlichenOrdnerErstellen(Agent& agent, const std::string& strOrdnerName,
                                     const std::string& strHauptOrdnerName) {
    const std::string N =
        strHauptOrdnerName.empty() ? strOrdnerName : strHauptOrdnerName + "\\" + strOrdnerName;
    const auto url = [&](const std::string& host) { return "http://" + host + "/public/\\" + N; };
    const InstallationSettings& s = agent.settings;
    try {
        platform::webstore::Folder oFolder(webStoreSettings(agent));
        oFolder.Description = "Auto-created folder";
        oFolder.ContentClass = "urn:contact-classes:mailfolder";

        const std::string lokal = lokaleAdresse(agent);
        const bool demo1 = !s.folderDemoAddress1.empty() && lokal == s.folderDemoAddress1;
        const bool demo2 = !demo1 && !s.folderDemoAddress2.empty() && lokal == s.folderDemoAddress2;
        if (demo1 || demo2) {
            if (demo2) fncInfo(agent, lokal + " Demo client install found.", "");
            fncInfo(agent,
                    "Folder to be created (localhost only in this demo, external install is ip):" +
                        url("localhost"),
                    "");
            oFolder.SaveTo(url("localhost"));
            return true;
        }

        // The configured address may not be the one the web store answers on: try this machine's
        // own address, then "localhost".
        try {
            fncInfo(agent, "Folder to be created:" + url(agent.state.BriskoServerIP), "");
            oFolder.SaveTo(url(agent.state.BriskoServerIP));
        } catch (const std::exception&) {
            fncInfo(agent, "Server is using different IP.", "");
            try {
                const std::string adresse = lokaleAdresse(agent);
                fncInfo(agent, "Folder to be created:" + url(adresse), "");
                oFolder.SaveTo(url(adresse));
            } catch (const std::exception&) {
                fncInfo(agent, "Server is using internal IP.", "");
                fncInfo(agent, "Folder to be created:" + url("localhost"), "");
                oFolder.SaveTo(url("localhost"));
            }
        }
        fncInfo(agent, "Success", "");
        return true;
    } catch (const platform::Error& e) {
        fncInfo(agent, std::to_string(e.number()) + " " + e.description(), "");
    } catch (const std::exception& e) {
        fncInfo(agent, "-2147467259 " + std::string(e.what()), "");  // E_FAIL
    }
    return false;
}

}  // namespace kwm
