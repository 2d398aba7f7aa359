#include "agent/provisioning/adressen.h"

#include <cstdint>
#include <exception>
#include <fstream>
#include <optional>

#include "agent/core/adoconn.h"
#include "agent/core/exchange_scripts.h"
#include "agent/core/program_folder.h"
#include "agent/provisioning/zeichen.h"
#include "platform/error/error.h"
#include "platform/text/cp1252.h"

namespace kwm {

namespace {

using platform::database::RecordSet;
using zeichen::Trim;

// Inside a double-quoted PowerShell text: backtick before every character that would end the
// text or start an expansion (the typographic double quotes count as quotes to the shell).
std::string psDoppeltGequotet(std::string_view value) {
    const std::string s = platform::text::cp1252ToUtf8(platform::text::utf8ToCp1252(value));
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '"' || c == '$' || c == '`') {
            out += '`';
        } else if (s.compare(i, 3, "\u201C") == 0 || s.compare(i, 3, "\u201D") == 0 ||
                   s.compare(i, 3, "\u201E") == 0) {
            out += '`';
        }
        out += c;
    }
    return out;
}

bool einfacherName(std::string_view login) {
    for (char c : login) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '.' || c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

std::string identitaet(const std::string& login) {
    return einfacherName(login) ? login : psLiteral(login);
}

void mailexLauf(const std::string& login, const std::string& methode, const std::string& eintrag,
                std::chrono::milliseconds pause) {
    exchangeSkriptSchreiben("mailex.ps1", fncMailexZeilen(login, methode, eintrag));
    batchStarten("ps_mailex.bat", Fensterstil::Maximiert, pause);
}

// Items of a sequential file as the forms runtime's Input # reads them.
std::vector<std::string> eintraegeLesen(const std::string& inhalt) {
    std::vector<std::string> items;
    std::size_t i = 0;
    while (i < inhalt.size()) {
        std::size_t zeilenende = inhalt.find('\n', i);
        if (zeilenende == std::string::npos) zeilenende = inhalt.size();
        std::string zeile = inhalt.substr(i, zeilenende - i);
        if (!zeile.empty() && zeile.back() == '\r') zeile.pop_back();
        i = zeilenende + 1;
        std::size_t k = 0;
        while (k < zeile.size()) {
            while (k < zeile.size() && zeile[k] == ' ') ++k;
            std::string item;
            if (k < zeile.size() && zeile[k] == '"') {
                const std::size_t ende = zeile.find('"', k + 1);
                item = zeile.substr(k + 1, (ende == std::string::npos ? zeile.size() : ende) - k - 1);
                k = ende == std::string::npos ? zeile.size() : ende + 1;
                const std::size_t komma = zeile.find(',', k);
                k = komma == std::string::npos ? zeile.size() : komma + 1;
            } else {
                const std::size_t komma = zeile.find(',', k);
                item = Trim(zeile.substr(k, (komma == std::string::npos ? zeile.size() : komma) - k));
                k = komma == std::string::npos ? zeile.size() : komma + 1;
            }
            items.push_back(platform::text::cp1252ToUtf8(item));
        }
    }
    return items;
}

}  // namespace

std::string fncAdressDateiName(const std::string& login) {
    if (login.empty() || login == "." || login == ".." ||
        login.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos) {
        throw platform::Error(52, "Bad file name or number");
    }
    return login + ".pkm";
}

std::vector<std::string> fncMailexZeilen(const std::string& login, const std::string& methode,
                                         const std::string& eintrag) {
    const std::string id = identitaet(login);
    return {"$Temp = Get-Mailbox -Identity " + id,
            "$Temp.EmailAddresses." + methode + "(\"" + psDoppeltGequotet(eintrag) + "\" )",
            "Set-Mailbox -Identity " + id + " -EmailAddressPolicyEnabled:0", "Set-Mailbox -Instance $Temp"};
}

int fncProxyAdressenObergrenze(const AdressStatus& a) {
    return a.varProxyAdressen.empty() ? 0 : static_cast<int>(a.varProxyAdressen.size()) - 1;
}

void prcMailexBatchSchreiben(Agent&) {
    exchangeSkriptSchreiben("ps_mailex.bat",
                            {"echo \"Batchdatei 4 wird verwarbeitet...", shellZeileSkript("mailex.ps1")});
}

void prcAlteEmailAdressenEntfernen(Agent&, const std::string& login) {
    try {
        std::ifstream datei(toFsPath(exchangeScriptsPfad(fncAdressDateiName(login))), std::ios::binary);
        if (!datei) return;
        const std::string inhalt{std::istreambuf_iterator<char>(datei), std::istreambuf_iterator<char>()};
        for (const auto& eintrag : eintraegeLesen(inhalt))
            mailexLauf(login, "remove", eintrag, kPauseMailexEntfernt);
    } catch (const std::exception&) {
    }
}

void fncEmailAdressenAufbauen(Agent& agent, AdressStatus& a, const std::string& login) {
    auto& s = agent.state;
    RecordSet& rs = s.ADOConnEmail->AdoRst;
    s.varWeitergeleitetNach.clear();
    if (!rs.isOpen() || rs.recordCount() == 0) return;

    std::int16_t primaer = 1;
    for (rs.moveFirst(); !rs.eof(); rs.moveNext()) {
        const auto p = rs.field("Primar");
        if (!p.isNull() && p.toInt() != 0) {
            primaer = static_cast<std::int16_t>(rs.absolutePosition());
            break;
        }
    }

    std::optional<std::ofstream> datei;
    for (rs.moveFirst(); !rs.eof(); rs.moveNext()) {
        const auto email = rs.field("Email").value();
        if (!email) throw platform::Error(94, "Invalid use of Null");
        std::string A = *email;

        const auto weiterleitung = rs.field("Weiterleitung").value();
        if (!Trim(weiterleitung.value_or("")).empty()) {
            a.varWeiterleitungAn = Trim(*weiterleitung);
            a.varWeiterleitungZiel = *weiterleitung;
            rs.field("WeitergeleitetNach") = a.varWeiterleitungZiel;
            rs.updateBatch();
            a.varWeiterleitungQuelle = A;
            const auto beide = rs.field("WeiterleitungUndEmpfaenger").value();
            a.varWeiterleitungUndEmpfaenger = beide && platform::text::lower(Trim(*beide)) == "true";
        }
        const auto gespeichert = rs.field("WeitergeleitetNach").value();
        if (!Trim(gespeichert.value_or("")).empty()) s.varWeitergeleitetNach = *gespeichert;

        a.varProxyAdressen.resize(static_cast<std::size_t>(fncProxyAdressenObergrenze(a)) + 2);
        if (!A.empty() && A[0] == '@') {
            a.varCatchAll = true;
            A = "catchall" + A;
        }
        std::string prefix = "smtp:";
        if (rs.absolutePosition() == primaer) {
            if (rs.recordCount() == 1 && a.varCatchAll) {
                a.varProxyAdressen.back() = "SMTP:catchallhilfsemail" + *email;
                a.varProxyAdressen.emplace_back();
            } else {
                prefix = "SMTP:";
            }
        }
        a.varProxyAdressen.back() = prefix + A;

        if (s.Exchange2007) {
            if (rs.absolutePosition() == 1) {
                prcMailexBatchSchreiben(agent);
                prcAlteEmailAdressenEntfernen(agent, login);
                datei.emplace(toFsPath(exchangeScriptsPfad(fncAdressDateiName(login))),
                              std::ios::binary | std::ios::trunc);
                if (!*datei) throw platform::Error(76, "Path not found");
            }
            exchangeSkriptSchreiben("mailex.ps1", fncMailexZeilen(login, "Add", a.varProxyAdressen.back()));
            if (datei) {
                *datei << platform::text::utf8ToCp1252(a.varProxyAdressen.back()) << "\r\n";
                datei->flush();
            }
            batchStarten("ps_mailex.bat", Fensterstil::Maximiert, kPauseMailexHinzu);
        }
    }
}

}  // namespace kwm
