#include "agent/organisation/adressbuecher.h"

#include <sys/random.h>

#include <cerrno>
#include <exception>

#include "agent/core/console.h"
#include "agent/core/exchange_scripts.h"
#include "agent/core/main_form.h"
#include "agent/core/root_dse.h"
#include "agent/organisation/gal_sperre.h"
#include "agent/organisation/pfade.h"
#include "platform/directory/directory.h"
#include "platform/error/error.h"

namespace kwm {

namespace dir = platform::directory;

namespace {

constexpr const char* kSystemFlags = "1610612736";

// "...,CN=<org>,CN=Microsoft Exchange,CN=Services,CN=Configuration,<DC>"
std::string exchangeKonfiguration(const Agent& agent) {
    return ",CN=Microsoft Exchange,CN=Services,CN=Configuration," + agent.state.varDCDCDC;
}

std::string organisation(const Agent& agent) {
    return pfade::wert(agent.state.varOrganisation);
}

// Sixteen random bytes with the marks of a random GUID; false when the system gives none.
bool neueGuid(std::string& guid, int& fehler) {
    unsigned char b[16];
    if (getrandom(b, sizeof b, 0) != static_cast<ssize_t>(sizeof b)) {
        fehler = errno;
        return false;
    }
    b[7] = static_cast<unsigned char>((b[7] & 0x0F) | 0x40);  // version 4 (Data3, little-endian)
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    guid.assign(reinterpret_cast<const char*>(b), sizeof b);
    return true;
}

const std::string& rechnername(Agent& agent) {
    auto& name = agent.knowledge.computerName;
    if (!name) name = GetComputerName();
    return *name;
}

// An add refused because the entry is there already: the entry is known for the rest of the cycle.
bool vorhanden(const platform::Error& e) { return e.number() == dir::E_OBJECT_EXISTS; }

}  // namespace

void prcOWASucheEinschraenken(Agent& agent, const std::string& cn, const std::string& Domain) {
    try {
        const std::string base =
            "OU=" + pfade::wert(Domain) + "," + readRootDseAttribute(agent, "defaultNamingContext");
        auto benutzer = dir::GetObject(pfade::ldap("CN=" + pfade::wert(cn) + "," + base));
        benutzer.Put("msExchQueryBaseDN", base);
        benutzer.SetInfo();
    } catch (const platform::Error&) {
    } catch (const std::exception&) {
    }
}

void prcAdresslisteAnlegen(Agent& agent, const std::string& Domain, const std::string& login) {
    if (agent.state.Exchange2007) {
        prcAdresslisteAnlegen2007(agent, Domain + "ADR", Domain, login);
        return;
    }
    const std::string container =
        "CN=All Address Lists,CN=Address Lists Container,CN=" + organisation(agent) + exchangeKonfiguration(agent);
    const std::string dn = "cn=" + pfade::wert(Domain) + "," + container;
    if (agent.knowledge.knows(dn)) return;
    try {
        auto behaelter = dir::GetObject(pfade::ldap(container, rechnername(agent)));
        auto liste = behaelter.Create("AddressBookContainer", "cn=" + pfade::wert(Domain));
        liste.Put("displayName", Domain);
        liste.Put("Instancetype", "4");
        liste.Put("objectCategory",
                  "CN=Address-Book-Container,CN=Schema,CN=Configuration," + agent.state.varDCDCDC);
        liste.Put("PurportedSearch",
                  "(&(mailNickname=*" + dir::EscapeFilterValue(Domain) + ")(objectClass=user))");
        liste.SetInfo();
        agent.knowledge.learn(dn);
    } catch (const platform::Error& e) {
        if (vorhanden(e)) agent.knowledge.learn(dn);
    } catch (const std::exception&) {
    }
}

void prcAdresslisteAnlegen2007(Agent& agent, const std::string& name, const std::string&,
                               const std::string&) {
    exchangeSkriptSchreiben("create07.ps1",
                            {echoZeile("Batchdatei AddressList wird erstellt..."),
                             "New-AddressList -Name " + psLiteral(name) + " -ConditionalCustomAttribute15 " +
                                 psLiteral(name) + " -IncludedRecipients AllRecipients",
                             ""});
    fncInfo(agent, "AddressList is being created...", "");
    agent.window.processEvents();
    batchSchreiben("ps_starting.bat", "Batchdatei AddressList wird verwarbeitet...",
                   shellZeileSkript("create07.ps1"));
    batchStarten("ps_starting.bat", Fensterstil::MinimiertMitFokus, kPauseCreate07);
}

void prcOfflineAdressbuchAnlegen(Agent& agent, const std::string& Domain, const std::string&) {
    if (agent.state.Exchange2007) {
        prcOfflineAdressbuchAnlegen2007(agent, Domain);
        return;
    }
    const auto& s = agent.state;
    const std::string konfiguration = readRootDseAttribute(agent, "configurationNamingContext");
    const std::string org = organisation(agent);
    const std::string d = pfade::wert(Domain);
    const std::string computer = pfade::wert(rechnername(agent));
    const std::string exchange = ",CN=Microsoft Exchange,CN=Services," + konfiguration;
    const std::string liste =
        "CN=" + d + ",CN=All Address Lists,CN=Address Lists Container,CN=" + org + exchange;
    fncInfo(agent, "Address List " + liste, "");

    const bool deutsch = s.varExchangeInstallationIstDeutsch;
    const std::string A = deutsch ? ",CN=Servers,CN=Erste Administrative Gruppe,CN=Administrative Groups,CN="
                                  : ",CN=Servers,CN=First Administrative Group,CN=Administrative Groups,CN=";
    const std::string S =
        deutsch ? "CN=Informationsspeicher für Öffentliche Ordner (" : "CN=Public Folder Store (";
    const std::string T = deutsch ? "),CN=Erste Speichergruppe,CN=InformationStore,CN="
                                  : "),CN=First Storage Group,CN=InformationStore,CN=";
    const std::string siteFolderServer = S + computer + T + computer + A + org + exchange;
    fncInfo(agent, (deutsch ? "German - " : "English - ") + siteFolderServer, "");

    std::string guid;
    int fehler = 0;
    if (!neueGuid(guid, fehler)) {
        fncInfo(agent, "Error " + std::to_string(fehler) + " calling CoCreateGUID", "");
        throw EndProgram{0};
    }

    const std::string oabBehaelter = "CN=Offline Address Lists,CN=Address Lists Container,CN=" + org + exchange;
    const std::string oabDn = "cn=" + d + "," + oabBehaelter;
    if (agent.knowledge.knows(oabDn)) {
        // made or found earlier in this cycle: report what the add would answer without sending it
        fncInfo(agent, "Setting..", "");
        fncInfo(agent, dir::ObjectExistsError().description(), "");
        return;
    }
    try {
        auto behaelter = dir::GetObject(pfade::ldap(oabBehaelter));
        auto oab = behaelter.Create("msExchOAB", "cn=" + d);
        oab.PutEx(dir::ADS_PROPERTY_UPDATE, "offlineABContainers", {liste});
        oab.Put("offlineABServer", "CN=" + computer + A + org + exchange);
        oab.Put("doOABVersion", 0);
        oab.PutEx(dir::ADS_PROPERTY_UPDATE, "msExchOABFolder", {std::string(1, '\0')});
        oab.Put("offlineABSchedule", dir::Values{std::string(84, '\0')});
        oab.Put("offlineABStyle", 2);
        oab.Put("legacyExchangeDN", "/o=" + s.varOrganisation + "/cn=addrlists/cn=oabs/cn=" + Domain);
        oab.Put("msExchOABDefault", false);
        oab.Put("systemFlags", kSystemFlags);
        oab.Put("siteFolderGUID", dir::Values{guid});
        oab.Put("siteFolderServer", siteFolderServer);
        fncInfo(agent, "Setting..", "");
        oab.SetInfo();
        agent.knowledge.learn(oabDn);
        fncInfo(agent, "..ok", "");
    } catch (const platform::Error& e) {
        if (vorhanden(e)) agent.knowledge.learn(oabDn);
        fncInfo(agent, e.description(), "");
    } catch (const std::exception& e) {
        fncInfo(agent, e.what(), "");
    }
}

void prcOfflineAdressbuchAnlegen2007(Agent& agent, const std::string& Domain) {
    const std::string datenbank = fncPublicFolderDatabaseName(agent);
    const auto ohneFuehrendeLeerzeichen = [](const std::string& t) {
        const auto erstes = t.find_first_not_of(' ');
        return erstes == std::string::npos ? std::string() : t.substr(erstes);
    };
    exchangeSkriptSchreiben(
        "editgal.ps1", {echoZeile("Batchdatei OAB wird verarbeitet..."),
                        "New-OfflineAddressBook -Name " + psLiteral(Domain + " OAB") + " -AddressLists " +
                            psLiteral(Domain + "ADR") + " -Server " +
                            psLiteral(ohneFuehrendeLeerzeichen(agent.state.Exchange2007OriginatingServer)) +
                            " -PublicFolderDatabase " + psLiteral(ohneFuehrendeLeerzeichen(datenbank)) +
                            " -PublicFolderDistributionEnabled $true",
                        ""});
    prcPowershellSkriptStarten(agent);
}

void prcGlobaleAdresslisteAnlegen(Agent& agent, const std::string& Domain,
                                  const std::string& BenutzerKontoAnmeldename) {
    const std::string exchange = "CN=Microsoft Exchange,CN=Services,CN=Configuration," + agent.state.varDCDCDC;
    const std::string container =
        "CN=All Global Address Lists,CN=Address Lists Container,CN=" + organisation(agent) + "," + exchange;
    const std::string rdn = "CN=" + pfade::wert(Domain);
    const std::string dn = rdn + "," + container;
    // the list and its place in the organisation are written once: an add of a list that is there fails
    if (!agent.knowledge.knows(dn)) try {
        auto behaelter = dir::GetObject(pfade::ldap(container));
        auto gal = behaelter.Create("addressBookContainer", rdn);
        const std::string d = dir::EscapeFilterValue(Domain);
        gal.Put("displayname", Domain);
        gal.Put("purportedSearch",
                "(&(&(&(& (mailnickname=*) (| (&(objectCategory=person)(objectClass=user)(!(homeMDB=*))"
                "(!(msExchHomeServerName=*)))(&(objectCategory=person)(objectClass=user)(|(homeMDB=*)"
                "(msExchHomeServerName=*)))(&(objectCategory=person)(objectClass=contact))"
                "(objectCategory=group)(objectCategory=publicFolder)"
                "(objectCategory=msExchDynamicDistributionList) )))(objectCategory=user)(mail=*" +
                    d + ")))");
        gal.Put("systemflags", kSystemFlags);
        gal.SetInfo();
        auto organisationsObjekt = dir::GetObject(pfade::ldap(exchange));
        organisationsObjekt.PutEx(dir::ADS_PROPERTY_APPEND, "globaladdresslist", {dn});
        organisationsObjekt.SetInfo();
        agent.knowledge.learn(dn);
    } catch (const platform::Error& e) {
        if (vorhanden(e)) agent.knowledge.learn(dn);
    } catch (const std::exception&) {
    }
    fncRechteJederUndAuthentifiziertEntfernen(agent, Domain, BenutzerKontoAnmeldename);
}

}  // namespace kwm
