#include "agent/core/network.h"

#include "agent/core/adoconn.h"
#include "agent/core/console.h"
#include "agent/core/main_form.h"
#include "platform/error/error.h"
#include "platform/wmi/wmi.h"

namespace kwm {
namespace {

std::string trimBlanks(const std::string& s) {
    const auto b = s.find_first_not_of(' ');
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

}  // namespace

bool fncNetzwerkSetzen(const std::string& address, const std::string& mask, const std::string& gateway,
                       const std::string&) {
    // Nothing of the machine changes unless all three values are sound.
    if (!platform::wmi::isDottedIPv4(address) || !platform::wmi::isContiguousMask(mask) ||
        (!gateway.empty() && !platform::wmi::isDottedIPv4(gateway)))
        return false;
    try {
        for (const auto& adapter : platform::wmi::ipEnabledAdapters()) {
            platform::wmi::enableStatic(adapter, {address}, {mask});
            platform::wmi::setGateways(adapter, {gateway}, {1});
        }
        return true;
    } catch (const platform::Error&) {
        return false;
    }
}

void prcNetzwerkUndErsteDomain(Agent& agent) {
    auto& s = agent.state;
    const auto& skipDirectory = agent.settings.providerDirectoryName;
    const auto& skipServer = agent.settings.providerServerAddress;
    if ((!skipDirectory.empty() && s.varTOPLEVEL == skipDirectory) ||
        (!skipServer.empty() && s.BriskoServerIP == skipServer))
        return;

    fncInfo(agent, "", "");
    fncInfo(agent, "Pr\u00fcfe 'IPConfig' Tabelle...", "OK");
    auto& conn = *s.ADOConnUser;
    AbfrageQuiet(agent, "select * from IPConfig where Status=1", conn);
    if (!conn.hasCurrentRow()) return;

    const std::string address = conn.field("IPAdresse"), mask = conn.field("Subnetzmaske"),
                      gateway = conn.field("Standardgateway"), dns = conn.field("DNSServer");
    if (fncNetzwerkSetzen(address, mask, gateway, dns)) {
        conn.setField("Status", "0");
        conn.updateBatch();
    } else {
        agent.dialogs.msgBox(
            "Netzadressen konnten nicht ge\u00e4ndert werden, sind die Daten korrekt gewesen?\r\rNet addresses "
            "couldn't be changed, were the given addresses correct?",
            platform::dialogs::vbInformation, "Attention");
    }

    const std::string domain = conn.field("NameErsteDomain");
    if (trimBlanks(domain).empty()) return;

    AbfrageQuiet(agent, "select * from " + fncUser(), conn);
    conn.addNew();
    for (const char* column : {"DomainInExchange", "Domain", "DomainBeschreibung", "Nachname"})
        conn.setField(column, domain);
    conn.setField("Vorname", "vorname");
    for (const char* column : {"BenutzerNameInAD", "AngezeigterName", "KontoAnmeldeName"})
        conn.setField(column, "Admin");
    conn.setField("KennwortLaeuftNieAb", "1");
    conn.setField("Passwort", agent.settings.firstDomainAdminPasswordCode);
    try {
        conn.updateBatch();
    } catch (const platform::Error&) {
        agent.dialogs.msgBox(
            "Erste Domain nicht gespeichert, Domain war ggf. schon vorhanden\rFirst Domain not saved, maybe Domain "
            "was already in use",
            platform::dialogs::vbInformation, "Attention");
    }
}

}  // namespace kwm
