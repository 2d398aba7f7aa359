#include "agent/organisation/gal_sperre.h"

#include <set>

#include <exception>
#include <fstream>
#include <sstream>

#include "agent/core/adoconn.h"
#include "agent/core/console.h"
#include "agent/core/datenbank.h"
#include "agent/core/directory_names.h"
#include "agent/core/exchange_scripts.h"
#include "agent/core/main_form.h"
#include "agent/core/program_folder.h"
#include "agent/organisation/pfade.h"
#include "platform/directory/directory.h"
#include "platform/directory/security_descriptor.h"
#include "platform/error/error.h"
#include "platform/pause/pause.h"
#include "platform/text/cp1252.h"

namespace kwm {

namespace dir = platform::directory;
using platform::database::RecordSet;

namespace {

// The restriction drops the errors of its steps on purpose: a lock, a group or a script's answer
// that fails now is tried again with the next row. Runs the step and gives what it gives, or
// `otherwise` after an error.
template <class T, class Step>
T fehlerUebergehen(T otherwise, Step&& step) {
    try {
        return step();
    } catch (const std::exception&) {  // platform::Error included
        return otherwise;
    }
}
template <class Step>
void fehlerUebergehen(Step&& step) {
    try {
        step();
    } catch (const std::exception&) {
    }
}

const std::string kBedingung = " where  Domain<>'' and Angelegt<>'ONLYWEB' and server=? order by Domain";

RecordSet& gehosteteDomains(Agent& agent) {
    auto& s = agent.state;
    Abfrage(agent, "select distinct Domain  from " + fncUser() + kBedingung, *s.ADOConnAlleDomains,
            {s.BriskoServerIP});
    return s.ADOConnAlleDomains->AdoRst;
}

// The output file of a lookup script as text, read past a byte-order mark.
std::string tempText() {
    std::ifstream in(toFsPath(exchangeScriptsPfad("temp.txt")), std::ios::binary);
    if (!in) throw platform::Error(53, "File not found");
    std::ostringstream roh;
    roh << in.rdbuf();
    std::string text = roh.str();
    if (text.rfind("\xFF\xFE", 0) == 0) {
        std::u16string wide;
        for (std::size_t i = 2; i + 1 < text.size(); i += 2)
            wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(text[i]) |
                                                 (static_cast<unsigned char>(text[i + 1]) << 8)));
        text = platform::text::utf16ToUtf8(wide);
    } else if (text.rfind("\xEF\xBB\xBF", 0) == 0) {
        text = text.substr(3);
    } else {
        text = platform::text::cp1252ToUtf8(text);
    }
    return text;
}

std::vector<std::string> zeilen(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string z; std::getline(in, z);) {
        if (!z.empty() && z.back() == '\r') z.pop_back();
        out.push_back(z);
    }
    return out;
}

std::string tempPfadLiteral() {
    return psLiteral(programmordnerFuerSkripte() + "\\ExchangeScripts\\temp.txt");
}

void galSperrSkript(Agent& agent, const std::string& fortschritt, const std::string& variable,
                    const std::string& gal, const std::string& benutzer) {
    exchangeSkriptSchreiben("editgal.ps1", {echoZeile(fortschritt), variable + " = " + psLiteral(gal),
                                            "Add-ADPermission " + variable + " -user " + psLiteral(benutzer) +
                                                " -AccessRights GenericAll -Deny:$true -Confirm:$false",
                                            ""});
    prcPowershellSkriptStarten(agent);
}

}  // namespace

std::string fncSicherheitsgruppeCN(const std::string& D) {
    return pfade::links(D + "-Sicherheitsgruppe", 64);
}

std::string fncKurzDomainAusDC(const std::string& pfad) {
    const std::string gross = platform::text::upper(pfad);
    auto pos = gross.find("DC=");
    if (pos == std::string::npos) return "";
    std::string rest = gross.substr(pos + 3);
    std::string kurz;
    bool gefunden = false;
    while ((pos = rest.find("DC=")) != std::string::npos) {
        const auto komma = rest.rfind(',', pos);
        kurz = rest.substr(0, komma == std::string::npos ? pos : komma);
        gefunden = true;
        rest = rest.substr(pos + 3);
    }
    if (!gefunden) throw platform::Error(5, "Invalid procedure call or argument");
    return kurz;
}

void prcPowershellSkriptStarten(Agent&) {
    batchSchreiben("ps_starting.bat", "Batchdatei GAL 2 wird verwarbeitet...",
                   shellZeileSkript("editgal.ps1"));
    batchStarten("ps_starting.bat", Fensterstil::MinimiertMitFokus, kPauseEditgal);
}

std::string fncGALDistinguishedName(Agent& agent, const std::string& name) {
    return fehlerUebergehen(std::string(), [&] {
        // An answer left over from an earlier lookup must not pass for this one.
        exchangeSkriptLoeschen("temp.txt");
        exchangeSkriptSchreiben("editgal.ps1", {echoZeile("Batchdatei GAL wird verwarbeitet..."),
                                                "$gal1 = Get-GlobalAddressList -Identity " + psLiteral(name),
                                                "$gal1.DistinguishedName >" + tempPfadLiteral()});
        prcPowershellSkriptStarten(agent);
        agent.window.processEvents();
        platform::pause(std::chrono::milliseconds(3000));
        agent.window.processEvents();
        const auto z = zeilen(tempText());
        if (z.empty()) return std::string();
        fncInfo(agent, "For Exchange 2007 GAL: " + z.front(), "");
        return z.front();
    });
}

std::string fncPublicFolderDatabaseName(Agent& agent) {
    std::string ergebnis;
    fehlerUebergehen([&] {
        exchangeSkriptLoeschen("temp.txt");
        exchangeSkriptSchreiben("editgal.ps1",
                                {echoZeile("Batchdatei Public Folder Database wird verwarbeitet..."),
                                 "get-publicfolderdatabase | Format-List >" + tempPfadLiteral()});
        prcPowershellSkriptStarten(agent);
        for (const auto& z : zeilen(tempText())) {
            const auto trenner = z.find(": ");
            if (trenner == std::string::npos) continue;
            if (z.rfind("Name", 0) == 0) ergebnis = z.substr(trenner + 2);
            if (z.rfind("OriginatingServer", 0) == 0)
                agent.state.Exchange2007OriginatingServer = z.substr(trenner + 2);
        }
        fncInfo(agent, "For Exchange 2007 Public Folder Database Name is: " + ergebnis, "");
    });
    return ergebnis;
}

bool fncRechteJederUndAuthentifiziertEntfernen(Agent& agent, const std::string& Domain,
                                               const std::string& BenutzerKontoAnmeldename) {
    if (!agent.state.Exchange2007) {
        prcGALSperrenExchange2003(agent, Domain);
        return false;
    }
    RecordSet& domains = gehosteteDomains(agent);
    domains.moveFirst();
    fncInfo(agent, "Creating initial restriction to Default GAL", "");
    const std::string standard = fncGALDistinguishedName(agent, "Default Global Address List");
    agent.window.processEvents();
    agent.window.processEvents();
    const std::string benutzer = fncKurzDomainAusDC(agent.state.varDCDCDC) + "\\" + BenutzerKontoAnmeldename;
    galSperrSkript(agent, "Batchdatei GAL 3 wird verarbeitet...", "$containerGAL", standard, benutzer);
    fehlerUebergehen([&] {
        for (; !domains.eof(); domains.moveNext()) {
            const std::string d = domains.field("Domain").text();
            if (!fncIstDnsName(d)) continue;  // a refused row's domain: it has no address list
            agent.window.processEvents();
            fncInfo(agent, "Creating restriction to GAL " + d, "");
            agent.window.processEvents();
            if (d == Domain) continue;
            const std::string gal = fncGALDistinguishedName(agent, d);
            agent.window.processEvents();
            fncInfo(agent, "Disable User of Domain " + d + " for GAL: " + Domain, "");
            agent.window.processEvents();
            galSperrSkript(agent, "Batchdatei GAL 4 wird verarbeitet...", "$galPRODOMAIN", gal, benutzer);
        }
    });
    return false;
}

namespace {

struct Konto {
    std::string domain;
    std::string mitglied;  // its DN as a member value
    std::string schluessel;  // the same in lower case
};

// Adds every account of another domain to D's group, as prcSicherheitsgruppeMitgliedHinzufuegen does
// for one. This runs for every provisioned row over all accounts of the server, so the group is made
// or opened and its members read once a cycle: a row costs only the members the group lacks.
void sicherheitsgruppeAuffuellen(Agent& agent, const std::string& D, const std::string& R,
                                 const std::vector<Konto>& konten) {
    auto& known = agent.knowledge;
    const std::string cn = fncSicherheitsgruppeCN(D);
    const std::string gruppenDn = "CN=" + pfade::wert(cn) + "," + R;
    dir::Object gruppe = known.object(gruppenDn);
    std::set<std::string>& mitglieder = known.members[CycleKnowledge::key(gruppenDn)];
    std::vector<std::string> abgelehnt;
    for (const Konto& konto : konten) {
        if (konto.domain == D) continue;
        fehlerUebergehen([&] {
            if (!gruppe.bound()) {
                try {
                    auto behaelter = known.object(R);
                    if (!behaelter.bound()) {
                        behaelter = dir::GetObject(pfade::ldap(R));
                        known.learn(R, behaelter);
                    }
                    auto neu = behaelter.Create("group", "cn=" + pfade::wert(cn));
                    neu.Put("sAMAccountName", D + "-Sicherheitsgruppe");
                    neu.SetInfo();
                } catch (const platform::Error&) {
                    if (!fncSicherheitsgruppeVorhanden(D, R)) return;
                }
                gruppe = dir::GetObject(pfade::ldap(gruppenDn));
                mitglieder.clear();
                try {
                    for (const auto& m : gruppe.GetEx("member")) mitglieder.insert(platform::text::lower(m));
                } catch (const platform::Error&) {
                    // a group without members
                }
                known.learn(gruppenDn, gruppe);
            }
            if (!mitglieder.insert(konto.schluessel).second) return;
            try {
                gruppe.PutEx(dir::ADS_PROPERTY_APPEND, "member", {konto.mitglied});
                gruppe.SetInfo();
            } catch (const platform::Error&) {
                // A refused member (one that is there in another spelling, say) leaves nothing pending
                // and is tried again with the next row.
                abgelehnt.push_back(konto.schluessel);
                gruppe = dir::GetObject(gruppe.ADsPath());
                known.learn(gruppenDn, gruppe);
            }
        });
    }
    for (const auto& m : abgelehnt) mitglieder.erase(m);
}

}  // namespace

void prcGALSperrenExchange2003(Agent& agent, const std::string&) {
    auto& s = agent.state;
    fehlerUebergehen([&] {
        RecordSet& domains = gehosteteDomains(agent);
        if (domains.recordCount() == -1) return;
        Abfrage(agent, "select Angelegt,BenutzerNameInAD, Domain  from " + fncUser() + kBedingung,
                *s.ADOConnAlleDomainsUndUser, {s.BriskoServerIP});
        RecordSet& konten = s.ADOConnAlleDomainsUndUser->AdoRst;
        if (konten.recordCount() == -1) return;
        std::string R, N;
        try {
            auto rootDse = dir::GetObject("LDAP://rootDSE");
            const std::string root = rootDse.Get("RootDomainNamingContext");
            N = rootDse.Get("DefaultNamingContext");
            R = root;  // only with both: a member value needs the default naming context
        } catch (const platform::Error&) {
        }
        // the accounts as member values once, not once per domain
        std::vector<Konto> mitglieder;
        if (!R.empty()) {
            for (konten.moveFirst(); !konten.eof(); konten.moveNext()) {
                Konto k{konten.field("Domain").text(), {}, {}};
                if (!fncIstDnsName(k.domain)) continue;  // an account of a refused domain joins no group
                k.mitglied = "cn=" + pfade::wert(konten.field("BenutzerNameInAD").text()) + ",ou=" +
                             pfade::wert(k.domain) + "," + N;
                k.schluessel = platform::text::lower(k.mitglied);
                mitglieder.push_back(std::move(k));
            }
        }
        for (domains.moveFirst(); !domains.eof(); domains.moveNext()) {
            const std::string d = domains.field("Domain").text();
            // The domain of a row refused for it gets nothing, not even a group or a lock.
            if (!fncIstDnsName(d)) continue;
            fncInfo(agent, "For Exchange 2003: Creating and/or editing security group for " + d, "");
            agent.window.processEvents();
            if (!R.empty()) sicherheitsgruppeAuffuellen(agent, d, R, mitglieder);
            const std::string gal = pfade::ldap(
                "cn=" + pfade::wert(d) + ",cn=All Global Address Lists,cn=Address Lists Container,cn=" +
                    pfade::wert(s.BriskoOrganisation) +
                    ",cn=microsoft exchange,cn=services,cn=configuration," + s.varDCDCDC,
                s.BriskoServerIP);
            fncGALSperren(agent, gal, d + "-Sicherheitsgruppe");
        }
    });
}

void prcSicherheitsgruppeMitgliedHinzufuegen(Agent& agent, const std::string& name, const std::string& D,
                                             const std::string& mitgliedDomain) {
    fehlerUebergehen([&] {
        auto rootDse = dir::GetObject("LDAP://rootDSE");
        const std::string R = rootDse.Get("RootDomainNamingContext");
        const std::string N = rootDse.Get("DefaultNamingContext");
        auto behaelter = dir::GetObject(pfade::ldap(R));
        const std::string cn = fncSicherheitsgruppeCN(D);
        dir::Object gruppe;
        try {
            gruppe = behaelter.Create("group", "cn=" + pfade::wert(cn));
            gruppe.Put("sAMAccountName", D + "-Sicherheitsgruppe");
            gruppe.SetInfo();
        } catch (const platform::Error&) {
            if (!fncSicherheitsgruppeVorhanden(D, R)) return;
            gruppe = dir::GetObject(pfade::ldap("CN=" + pfade::wert(cn) + "," + R));
        }
        gruppe.PutEx(dir::ADS_PROPERTY_APPEND, "member",
                     {"cn=" + pfade::wert(name) + ",ou=" + pfade::wert(mitgliedDomain) + "," + N});
        gruppe.SetInfo();
    });
    (void)agent;
}

bool fncSicherheitsgruppeVorhanden(const std::string& D, const std::string& R) {
    return fehlerUebergehen(false, [&] {
        dir::GetObject(pfade::ldap("CN=" + pfade::wert(fncSicherheitsgruppeCN(D)) + "," + R));
        return true;
    });
}

bool fncGALSperren(Agent& agent, const std::string& pfad, const std::string& trustee) {
    // a lock this cycle has set or found stays in place: its descriptor is not read or written again
    const auto lock = std::pair(CycleKnowledge::key(pfad), CycleKnowledge::key(trustee));
    bool gesperrt = agent.knowledge.locks.count(lock) > 0;
    if (!gesperrt) {
        gesperrt = SetRight(pfad, dir::ADS_RIGHT_FULL_CONTROL, dir::ACCESS_DENIED_OBJECT_ACE_TYPE, 0, "", "", trustee);
        if (gesperrt) agent.knowledge.locks.insert(lock);
    }
    fncInfo(agent, pfad + " fuer " + trustee + (gesperrt ? " gesperrt" : " nicht gesperrt"), "");
    return gesperrt;
}

bool SetRight(const std::string& objectDN, long accessrights, long accesstype, long aceinheritflags,
              const std::string& objectGUID, const std::string& inheritedObjectGUID,
              const std::string& trustee) {
    return fehlerUebergehen(false, [&] {
        auto objekt = dir::GetObject(objectDN);
        dir::SecurityDescriptor sd = dir::ReadSecurityDescriptor(objekt);
        dir::Acl acl = sd.dacl.value_or(dir::Acl{});
        dir::Ace ace;
        ace.mask = static_cast<std::uint32_t>(accessrights);
        ace.type = static_cast<std::uint8_t>(accesstype);
        ace.flags = static_cast<std::uint8_t>(aceinheritflags);
        ace.trustee = dir::LookupAccountSid(trustee);
        if (!objectGUID.empty()) {
            ace.objectType = dir::ParseGuid(objectGUID);
            ace.objectFlags |= dir::ACE_OBJECT_TYPE_PRESENT;
        }
        if (!inheritedObjectGUID.empty()) {
            ace.inheritedObjectType = dir::ParseGuid(inheritedObjectGUID);
            ace.objectFlags |= dir::ACE_INHERITED_OBJECT_TYPE_PRESENT;
        }
        acl.revision = 4;
        // The same lock from an earlier row stays the one entry.
        if (dir::InsertAce(acl, ace)) {
            sd.dacl = acl;
            dir::WriteSecurityDescriptor(objekt, sd);
            objekt.SetInfo();
        }
        return true;
    });
}

}  // namespace kwm
