#include "agent/organisation/empfaengerrichtlinien.h"

#include <exception>
#include <vector>

#include "agent/core/datenbank.h"
#include "agent/core/console.h"
#include "platform/directory/directory.h"
#include "platform/error/error.h"
#include "platform/text/cp1252.h"

namespace kwm {

namespace dir = platform::directory;
using platform::database::RecordSet;
using platform::text::iequals;

namespace {

// Marks every User account and group addressed at the domain as a recipient of the policy.
std::string fncRichtlinienFilter(const std::string& szDomain) {
    const std::string d = dir::EscapeFilterValue(szDomain);
    return "(|(&(&(&(|(&(objectCategory=person)(objectSid=*)(!samAccountType:1.2.840.113556.1.4.804:=3))"
           "(&(objectCategory=person)(!objectSid=*))(&(objectCategory=group)(groupType:1.2.840.113556.1.4.804:=14))))"
           "(objectClass=user)(userPrincipalName=*" +
           d +
           ")))"
           "(&(&(&(&(mailnickname=*)(|(&(objectCategory=person)(objectClass=user)(!(homeMDB=*))(!(msExchHomeServerName=*)))"
           "(&(objectCategory=person)(objectClass=user)(|(homeMDB=*)(msExchHomeServerName=*)))"
           "(&(objectCategory=person)(objectClass=contact))(objectCategory=group)(objectCategory=publicFolder))))"
           "(objectCategory=group)(displayName=*" +
           d + "))))";
}

// The first n characters (not bytes) of a UTF-8 text.
std::string fncLinks(const std::string& s, std::size_t n) {
    const std::u16string u = platform::text::utf8ToUtf16(s);
    return platform::text::utf16ToUtf8(u.substr(0, n));
}

// A DN value inside an "LDAP://" path: escaped for the DN, and its '/' for the path.
std::string fncPfadWert(const std::string& wert) {
    std::string pfad;
    for (const char c : dir::EscapeDnValue(wert)) {
        if (c == '/') pfad += '\\';
        pfad += c;
    }
    return pfad;
}

// "a.b" -> "dc=a,dc=b", each label escaped for a path.
std::string fncDomainKomponenten(const std::string& szDomainName) {
    std::string dn;
    std::size_t start = 0;
    for (;;) {
        const std::size_t punkt = szDomainName.find('.', start);
        if (!dn.empty()) dn += ",";
        dn += "dc=" + fncPfadWert(szDomainName.substr(start, punkt - start));
        if (punkt == std::string::npos) break;
        start = punkt + 1;
    }
    return dn;
}

int16_t fncGanzzahl16(const std::string& s) {
    std::size_t ende = 0;
    const long wert = std::stol(s, &ende);
    if (s.find_first_not_of(' ', ende) != std::string::npos || wert < -32768 || wert > 32767)
        throw platform::Error(13, "Typen unverträglich");
    return static_cast<int16_t>(wert);
}

}  // namespace

int16_t createRecipientPolicy(const std::string& szDomainName, const std::string& szOrganizationName,
                              const std::string& szPolicyName, const std::string& szPolicyOrder,
                              const std::string& szDomain, const std::string& szUserName,
                              const std::string& szUserPwd, const std::string& szDirectoryServer) {
    try {
        const std::string pfad = "LDAP://" + szDirectoryServer + "/" +
                                 "cn=Recipient Policies,cn=" + fncPfadWert(szOrganizationName) +
                                 ",cn=microsoft exchange,cn=services,cn=configuration," +
                                 fncDomainKomponenten(szDomainName);
        auto container =
            dir::OpenDSObject(pfad, szUserName, szUserPwd, dir::ADS_SECURE_AUTHENTICATION);
        auto richtlinie =
            container.Create("msExchRecipientPolicy", "cn=" + dir::EscapeDnValue(szPolicyName));
        richtlinie.Put("purportedSearch", fncRichtlinienFilter(szDomain));
        richtlinie.Put("showInAdvancedViewOnly", true);
        richtlinie.Put("systemFlags", 1610612736LL);
        richtlinie.Put("gatewayProxy",
                       dir::Values{"SMTP:@" + szDomain, "X400:c=us;a= ;p=" +
                                                            fncLinks(szOrganizationName, 16) +
                                                            ";o=Exchange;"});
        richtlinie.Put("msExchPurportedSearchUI",
                       dir::Values{"Microsoft.PropertyWell_Value0=" + szDomain,
                                   "Microsoft.PropertyWell_Condition0=5",
                                   "Microsoft.PropertyWell_Property0=userPrincipalName",
                                   "Microsoft.PropertyWell_ObjectClass0=user",
                                   "Microsoft.PropertyWell_Items=1",
                                   "Exchange_ObjectTypes=0",
                                   "DsQuery_EnableFilter=0",
                                   "DsQuery_ViewMode=4868",
                                   "CommonQuery_Form=E23FEE83D957D011B93200A024AB2DBB",
                                   "CommonQuery_Handler=5EE6238AC231D011891C00A024AB2DBB"});
        // {26491CFC-9E50-4857-861B-0CB8DF22B5D7}, the e-mail address option, in its stored byte order.
        static const unsigned char option[16] = {0xFC, 0x1C, 0x49, 0x26, 0x50, 0x9E, 0x57, 0x48,
                                                 0x86, 0x1B, 0x0C, 0xB8, 0xDF, 0x22, 0xB5, 0xD7};
        richtlinie.Put("msExchPolicyOptionList",
                       dir::Values{std::string(reinterpret_cast<const char*>(option), sizeof option)});
        richtlinie.Put("msExchPolicyOrder", static_cast<long long>(fncGanzzahl16(szPolicyOrder)));
        richtlinie.SetInfo();
        return 0;
    } catch (const platform::Error&) {
    } catch (const std::exception&) {
    }
    return 1;
}

bool fncEmpfaengerrichtlinienAnlegen(Agent& agent, const std::string&) {
    auto& s = agent.state;
    const std::string& providerDomain = agent.settings.policyExcludedDomain;
    fncInfo(agent, "Empfängerrichtlinien anlegen...", "");
    Abfrage(agent, "select distinct Domain from User where server=?", *s.ADOConnTemp,
            {s.BriskoServerIP});
    RecordSet& domains = s.ADOConnTemp->AdoRst;
    if (domains.absolutePosition() == -1) {
        fncInfo(agent, "", "Fehlgeschlagen");
        return false;
    }
    int gezaehlt = 0;
    for (domains.moveFirst(); !domains.eof(); domains.moveNext()) {
        const std::string d = domains.field("domain").text();
        if (iequals(d, s.varTopLevelDomainNameFuerStandardMail) ||
            (!providerDomain.empty() && iequals(d, providerDomain)) ||
            iequals(d, "RemoteDesktopBenutzer"))
            continue;
        ++gezaehlt;
        createRecipientPolicy(s.varTOPLEVEL, s.varOrganisation, d, "3", d, "Administrator",
                              s.varEmpfaengerrichtlinienPasswort, "localhost");
    }
    if (gezaehlt > 0) fncInfo(agent, "", "OK");
    return true;
}

}  // namespace kwm
