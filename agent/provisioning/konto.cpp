#include "agent/provisioning/konto.h"

#include <exception>

#include "agent/core/console.h"
#include "agent/core/password_encoding.h"
#include "agent/core/root_dse.h"
#include "agent/organisation/domaene.h"
#include "agent/provisioning/exchange2007.h"
#include "agent/provisioning/zeichen.h"
#include "platform/directory/directory.h"

namespace kwm {

namespace dir = platform::directory;
using zeichen::Trim;

namespace {

constexpr long kPasswortLaeuftNieAb = 0x10000;
constexpr long kKontoDeaktiviert = 0x2;

std::string kontoPfad(Agent& agent, const std::string& name, const std::string& domain) {
    return "LDAP://CN=" + dir::EscapeDnValue(name) + ",OU=" + dir::EscapeDnValue(domain) + "," +
           agent.state.varDCDCDC;
}

long wirelessEnable(const Agent& agent) {
    const bool oma = agent.state.varOMA == "0";
    const bool activeSync = agent.state.varActiveSync;
    if (oma) return activeSync ? 0 : 5;
    return activeSync ? 2 : 7;
}

// The password step's choice before the account exists.
std::string passwortWaehlen(Agent& agent, const RowValues& row) {
    if (row.PasswortNull || Trim(row.Passwort).empty()) {
        std::string p;
        const std::string klar = Trim(row.clearPassword);
        if (!klar.empty()) {
            p = klar;
            while (zeichen::Laenge(p) < 8) p += "0";
        } else {
            p = row.GeneriertesPasswort;
        }
        if (agent.minor() == 4) WriteLine("User's password is:\r\n" + p + "\r\n");
        return p;
    }
    if (row.Domain == "RemoteDesktopBenutzer") return row.Passwort;
    return WrapCrypt(row.Passwort, "d", true);
}

// Opens the account or creates it: in the unit on the 2003 path, through the management shell's
// new mailbox on the 2007 path.
dir::Object kontoAnlegenOderOeffnen(Agent& agent, RowValues& row, const std::string& P) {
    const bool vorhanden = fncBenutzerVorhanden(agent, row.BenutzerNameInAD, row.Domain);
    if (!agent.state.Exchange2007) {
        return vorhanden ? dir::GetObject(kontoPfad(agent, row.BenutzerNameInAD, row.Domain))
                         : row.oOU.Create("User", "cn=" + dir::EscapeDnValue(row.BenutzerNameInAD));
    }
    Mailbox2007 m;
    m.UserPrincipalName = row.Email;
    m.Alias = row.BenutzerNameInAD;
    m.Name = row.Vorname + row.Nachname;
    m.OrganizationalUnit = row.Domain;
    m.Passwort = P;
    m.Vorname = row.Vorname;
    m.Nachname = row.Nachname;
    m.AngezeigterName = row.AngezeigterName;
    m.ResetPasswordOnNextLogon = "False";
    m.IssueWarningQuota = row.MailboxStoreQuota;
    m.ProhibitSendQuota = row.MailboxOverQuotaLimit;
    m.ProhibitSendReceiveQuota = row.MailboxHardLimit;
    prcMailboxAnlegen2007(agent, m);
    return dir::GetObject(kontoPfad(agent, row.BenutzerNameInAD, row.Domain));
}

void namenSetzen(Agent& agent, dir::Object& U, const RowValues& row) {
    U.Put("Description", row.Beschreibung);
    U.Put("GivenName", row.Vorname);
    U.Put("Sn", row.Nachname);
    U.Put("displayname", row.AngezeigterName);
    U.Put("msExchOmaAdminWirelessEnable", static_cast<long long>(wirelessEnable(agent)));
    U.SetInfo();
}

// The account name, the password (the one set is kept with the row) and the account flags. False
// with the error's description on the console when one of them fails.
bool anmeldungUndPasswortSetzen(Agent& agent, ADOConn& conn, dir::Object& U, const RowValues& row,
                                std::string P) {
    auto& rs = conn.AdoRst;
    try {
        const std::string login = Trim(row.KontoAnmeldeName);
        if (!login.empty()) {
            U.Put("sAMAccountName", zeichen::Left(login, 20));
            U.SetInfo();
        }

        const std::string klar = Trim(row.clearPassword);
        if (!P.empty()) {
            const std::string klarCode = klar.empty() ? std::string() : WrapCrypt(klar, "c", true);
            if (!klar.empty() &&
                (klarCode != row.Passwort || Trim(row.Passwort).empty() || row.PasswortNull)) {
                rs.field("passwort") = klarCode;
                P = klar;
            } else if (klar.empty() && (row.PasswortNull || Trim(row.Passwort).empty())) {
                // The generated password is kept with the row, so the next run of the row sets
                // the same one and the password already shown stays valid.
                rs.field("passwort") = WrapCrypt(P, "c", true);
            } else {
                rs.field("passwort") = row.PasswortNull ? platform::database::Value() : row.Passwort;
            }
        } else {
            rs.field("passwort") = WrapCrypt(row.GeneriertesPasswort, "c", true);
            P = row.GeneriertesPasswort;
        }
        U.SetPassword(P);
        U.AccountDisabled(row.AccountIstDeaktiviert);
        // Never-expiring password, keeping the disabled bit the line above set: a plain 65536
        // would enable every account the row asks to be disabled.
        U.Put("userAccountControl",
              static_cast<long long>(kPasswortLaeuftNieAb |
                                     (row.AccountIstDeaktiviert ? kKontoDeaktiviert : 0)));
        U.SetInfo();
    } catch (const platform::Error& e) {
        fncInfo(agent, e.description(), "");
        return false;
    } catch (const std::exception& e) {
        fncInfo(agent, e.what(), "");
        return false;
    }
    return true;
}

// Address, telephone and organisation attributes; an empty value leaves the attribute alone.
void attributeSetzen(Agent& agent, dir::Object& U, const RowValues& row) {
    const bool exchange2007 = agent.state.Exchange2007;
    if (row.EigeneEmail()) U.Put("mail", row.Email);
    U.Put("initials", row.Initialen);
    struct Feld {
        const char* attribut;
        const std::string& wert;
    };
    const Feld felder[] = {
        {"telephoneNumber", row.Rufnummer},
        {"wWWHomepage", row.Webseite},
        {"physicalDeliveryOfficeName", row.Buero},
        {"streetAddress", row.Strasse},
        {"postOfficeBox", row.Postfach},
        {"l", row.Ort},
        {"st", row.Bundesland},
        {"postalCode", row.PLZ},
        {"co", row.Land},
    };
    for (const auto& f : felder) {
        if (!Trim(f.wert).empty()) U.Put(f.attribut, f.wert);
    }
    if (!exchange2007 && !Trim(row.KontoAnmeldeName).empty())
        U.Put("userPrincipalName", row.KontoAnmeldeName);
    if (row.KennwortLaeuftNieAb) U.Put("pwdLastSet", -1);
    const Feld weitere[] = {
        {"homePhone", row.RufnummerPrivat}, {"pager", row.RufnummerPager},
        {"mobile", row.RufnummerMobil},     {"facsimileTelephoneNumber", row.RufnummerFax},
        {"ipPhone", row.RufnummerIP},       {"Title", row.Position},
        {"department", row.Abteilung},      {"company", row.Firma},
    };
    for (const auto& f : weitere) {
        if (!Trim(f.wert).empty()) U.Put(f.attribut, f.wert);
    }
    if (exchange2007) U.Put("extensionAttribute15", row.Domain + "ADR");
    U.SetInfo();
}

}  // namespace

bool fncBenutzerVorhanden(Agent& agent, const std::string& name, const std::string& domain) {
    try {
        dir::GetObject(kontoPfad(agent, name, domain));
    } catch (const std::exception&) {
        fncInfo(agent, "Benutzer '" + name + "' wird neu angelegt. OK", "");
        return false;
    }
    fncInfo(agent, "Benutzer '" + name + "' war bereits vorhanden und wird geändert. OK", "");
    return true;
}

bool fncBenutzerkontoEinrichten(Agent& agent, ADOConn& conn, RowValues& row) {
    const std::string nc = readRootDseAttribute(agent, "defaultNamingContext");
    row.oDomain = agent.knowledge.object(nc);
    if (!row.oDomain.bound()) {
        row.oDomain = dir::GetObject("LDAP://" + nc);
        agent.knowledge.learn(nc, row.oDomain);
    }
    if (!fncDomainNeuErstellenOderVorhandeneAktivieren(agent, row.oDomain, row.oOU, row.Domain,
                                                       row.DomainBeschreibung)) {
        return true;
    }

    const std::string P = passwortWaehlen(agent, row);
    if (agent.state.Exchange2007 && !row.EigeneEmail())
        row.Email = Trim(row.Vorname + row.Nachname) + "@" + row.Domain;

    dir::Object U = kontoAnlegenOderOeffnen(agent, row, P);
    row.Benutzer = U;
    namenSetzen(agent, U, row);
    if (!anmeldungUndPasswortSetzen(agent, conn, U, row, P)) return false;
    attributeSetzen(agent, U, row);

    fncInfo(agent,
            "Benutzer '" + row.Vorname + " " + row.Nachname + "' mit Kontoanmeldung '" +
                row.KontoAnmeldeName + "' angelegt. OK ",
            "");
    return true;
}

}  // namespace kwm
