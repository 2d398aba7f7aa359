#include "agent/provisioning/row_values.h"

#include <cstdint>
#include <exception>

#include "agent/provisioning/passwort.h"

namespace kwm {

namespace {

using platform::database::RecordSet;

bool empty(const platform::database::Value& v) {
    return !v || v->empty();
}

std::string text(RecordSet& rs, const char* column) {
    return rs.field(column).text();
}

std::string orDefault(RecordSet& rs, const char* column, std::string fallback) {
    const auto v = rs.field(column).value();
    return empty(v) ? fallback : *v;
}

bool isOne(RecordSet& rs, const char* column) {
    const auto f = rs.field(column);
    return !f.isNull() && f.toInt() == 1;
}

// The first character of a UTF-8 text, as VB's Left(x, 1) takes it.
std::string firstChar(const std::string& s) {
    if (s.empty()) return {};
    std::size_t n = 1;
    while (n < s.size() && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) ++n;
    return s.substr(0, n);
}

}  // namespace

std::string fncProtokollOWA(bool an) {
    return an ? "HTTP§1§1§§§§§§" : "HTTP§0§1§§§§§§";
}
std::string fncProtokollPOP3(bool an) {
    return an ? "POP3§1§1§4§DIN_66003§0§§§" : "POP3§0§1§4§DIN_66003§0§§§";
}
std::string fncProtokollIMAP(bool an) {
    return an ? "IMAP4§1§1§4§DIN_66003§0§1§0§0" : "IMAP4§0§1§4§DIN_66003§0§1§0§0";
}

void prcMobilzugriffLesen(Agent& agent) {
    RecordSet& rs = agent.state.ADOConnUser->AdoRst;
    const auto on = [&](const char* column) {
        try {
            return isOne(rs, column);
        } catch (const std::exception&) {
            return true;
        }
    };
    agent.state.varOMA = on("OutlookMobileAccess") ? "0" : "2";
    agent.state.varActiveSync = on("AktiveSync");
}

RowValues fncZeilenwerteLesen(Agent& agent, ADOConn& conn) {
    auto& s = agent.state;
    RecordSet& rs = conn.AdoRst;
    RowValues r;
    r.Domain = text(rs, "DomainInExchange");
    r.DomainBeschreibung = orDefault(rs, "DomainBeschreibung", "autogeneriert");
    r.Beschreibung = orDefault(rs, "Beschreibung", "Autogenerierter Benutzer");
    r.AngezeigterName = text(rs, "AngezeigterName");
    r.Vorname = text(rs, "Vorname");
    r.Nachname = text(rs, "Nachname");
    r.KontoAnmeldeName = text(rs, "KontoAnmeldeName");
    {
        const auto f = rs.field("AccountIstDeaktiviert");
        r.AccountIstDeaktiviert = !empty(f.value()) && f.toInt() != 0;
    }
    r.BenutzerNameInAD = orDefault(rs, "BenutzerNameInAD", r.Vorname + " " + r.Nachname);
    r.Initialen = orDefault(rs, "Initialen", firstChar(r.Vorname) + firstChar(r.Nachname));
    struct Spalte {
        const char* name;
        std::string RowValues::*wert;
    };
    static const Spalte spalten[] = {
        {"Buero", &RowValues::Buero},
        {"Rufnummer", &RowValues::Rufnummer},
        {"RufnummerPrivat", &RowValues::RufnummerPrivat},
        {"RufnummerPager", &RowValues::RufnummerPager},
        {"RufnummerMobil", &RowValues::RufnummerMobil},
        {"RufnummerFax", &RowValues::RufnummerFax},
        {"RufnummerIP", &RowValues::RufnummerIP},
        {"Webseite", &RowValues::Webseite},
        {"Strasse", &RowValues::Strasse},
        {"Postfach", &RowValues::Postfach},
        {"Ort", &RowValues::Ort},
        {"Land", &RowValues::Land},
        {"PLZ", &RowValues::PLZ},
        {"Bundesland", &RowValues::Bundesland},
        {"Position", &RowValues::Position},
        {"Abteilung", &RowValues::Abteilung},
        {"Firma", &RowValues::Firma},
    };
    for (const auto& sp : spalten) r.*sp.wert = text(rs, sp.name);
    r.KennwortLaeuftNieAb = isOne(rs, "KennwortLaeuftNieAb");
    r.MailDomain = text(rs, "Domain");

    RecordSet& email = s.ADOConnEmail->AdoRst;
    if (email.isOpen() && !email.eof() && !email.bof()) r.Email = email.field("Email").text();
    r.ErsteEmail = r.Email;

    {
        const auto p = rs.field("passwort").value();
        r.PasswortNull = !p.has_value();
        r.Passwort = p.value_or("");
    }
    r.clearPassword = text(rs, "clearPassword");
    {
        // a copy, so the setting itself is never clamped
        std::int16_t laenge = static_cast<std::int16_t>(s.varPasswortMaxLaenge + 1);
        std::string g = fncPasswortGenerieren(laenge, "alphanumerisch");
        r.GeneriertesPasswort = fncPasswortKomplexitaet(g);
    }
    prcMobilzugriffLesen(agent);

    {
        const auto f = rs.field("MailboxEnableStoreDefaults");
        r.MailboxEnableStoreDefaults = !f.isNull() && f.toInt() != 0;
    }
    r.MailboxStoreQuota = orDefault(rs, "MailboxStoreQuota", s.varMailboxStoreQuota);
    r.MailboxOverQuotaLimit = orDefault(rs, "MailboxOverQuotaLimit", s.varMailboxOverQuotaLimit);
    r.MailboxHardLimit = orDefault(rs, "MailboxHardLimit", s.varMailboxHardLimit);
    r.ProtokollOWA = fncProtokollOWA(isOne(rs, "OutlookWebAccess"));
    r.ProtokollPOP3 = fncProtokollPOP3(isOne(rs, "POP3"));
    r.ProtokollIMAP = fncProtokollIMAP(isOne(rs, "IMAP"));
    return r;
}

}  // namespace kwm
