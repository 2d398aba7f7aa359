#include "agent/core/network.h"

#include "agent/core/datenbank.h"
#include "agent/core/console.h"
#include "agent/core/main_form.h"
#include "platform/error/error.h"
#include "platform/wmi/wmi.h"

namespace kwm {
namespace {

bool hasRow(ADOConn& c) { return c.AdoRst.isOpen() && c.AdoRst.absolutePosition() != -1; }

std::string trimBlanks(const std::string& s) {
    const auto b = s.find_first_not_of(' ');
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

}  // namespace

bool fncNetzwerkSetzen(const std::string& address, const std::string& mask, const std::string& gateway,
                       const std::string& /*dnsServer*/) {
    // Nothing of the machine changes unless the address can be this host's under its mask and a
    // given gateway is an address; an empty gateway is passed on as it is. The DNS server is not
    // used, so it is not judged either.
    namespace wmi = platform::wmi;
    const auto ip = wmi::parseIPv4(address);
    const auto prefix = wmi::subnetMaskPrefix(mask);
    if (!ip || !prefix || !wmi::usableHostAddress(*ip, *prefix) ||
        (!gateway.empty() && !wmi::parseIPv4(gateway)))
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
    if (!hasRow(conn)) return;

    const std::string address = conn.AdoRst.field("IPAdresse").text(), mask = conn.AdoRst.field("Subnetzmaske").text(),
                      gateway = conn.AdoRst.field("Standardgateway").text(), dns = conn.AdoRst.field("DNSServer").text();
    if (fncNetzwerkSetzen(address, mask, gateway, dns)) {
        conn.AdoRst.field("Status") = ("0");
        conn.AdoRst.updateBatch();
    } else {
        agent.dialogs.msgBox(
            "Netzadressen konnten nicht ge\u00e4ndert werden, sind die Daten korrekt gewesen?\r\rNet addresses "
            "couldn't be changed, were the given addresses correct?",
            platform::dialogs::vbInformation, "Attention");
    }

    const std::string domain = conn.AdoRst.field("NameErsteDomain").text();
    if (trimBlanks(domain).empty()) return;

    AbfrageQuiet(agent, "select * from " + fncUser(), conn);
    conn.AdoRst.addNew();
    for (const char* column : {"DomainInExchange", "Domain", "DomainBeschreibung", "Nachname"})
        conn.AdoRst.field(column) = (domain);
    conn.AdoRst.field("Vorname") = ("vorname");
    for (const char* column : {"BenutzerNameInAD", "AngezeigterName", "KontoAnmeldeName"})
        conn.AdoRst.field(column) = ("Admin");
    conn.AdoRst.field("KennwortLaeuftNieAb") = ("1");
    if (!agent.settings.firstDomainAdminPasswordCode.empty())
        conn.AdoRst.field("Passwort") = (agent.settings.firstDomainAdminPasswordCode);
    try {
        conn.AdoRst.updateBatch();
    } catch (const platform::Error&) {
        agent.dialogs.msgBox(
            "Erste Domain nicht gespeichert, Domain war ggf. schon vorhanden\rFirst Domain not saved, maybe Domain "
            "was already in use",
            platform::dialogs::vbInformation, "Attention");
    }
}

}  // namespace kwm
