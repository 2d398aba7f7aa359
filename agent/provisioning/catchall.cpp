#include "agent/provisioning/catchall.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <vector>

#include "agent/core/datenbank.h"
#include "agent/core/exchange_scripts.h"
#include "agent/core/program_folder.h"
#include "platform/error/error.h"
#include "platform/process/process.h"
#include "platform/text/cp1252.h"

namespace kwm {

namespace {

constexpr std::string_view kLang = "1ZUERSETZENDESFELD1.de";
constexpr std::string_view kKurz = "1ZUERSETZENDESFELD1";
constexpr std::string_view kDomainsMarke = "domains = Array (1ZUERSETZENDESFELD1.de)";
constexpr std::string_view kCatchallsMarke = "catchalls = Array (1ZUERSETZENDESFELD1.de)";

// The names go into batch lines (in whatever context the template puts them) and into file names:
// only letters, digits, '.', '-' and '_' are plain text to both. Letters beyond ASCII count when
// the ANSI code page holds them as letters.
bool schlichterName(const std::string& name) {
    if (name.empty()) return false;
    for (const unsigned char c : platform::text::utf8ToCp1252(name)) {
        const bool ascii = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '.' || c == '-' || c == '_';
        const bool buchstabe = (c >= 0xC0 && c != 0xD7 && c != 0xF7) || c == 0x8A || c == 0x8C || c == 0x8E ||
                               c == 0x9A || c == 0x9C || c == 0x9E || c == 0x9F;
        if (!ascii && !buchstabe) return false;
    }
    return true;
}

std::vector<std::string> vorlageLesen(const std::string& name) {
    const auto pfad = toFsPath(exchangeScriptsPfad("Template\\" + name));
    std::ifstream in(pfad, std::ios::binary);
    if (!in) throw platform::Error(53, "File not found");
    std::vector<std::string> zeilen;
    std::string zeile;
    while (std::getline(in, zeile)) {
        if (!zeile.empty() && zeile.back() == '\r') zeile.pop_back();
        zeilen.push_back(platform::text::cp1252ToUtf8(zeile));
    }
    return zeilen;
}

// Each output anew; the batch files runnable by the agent's own account, since one of them is
// started directly.
void ausgabeSchreiben(const std::string& name, const std::vector<std::string>& zeilen, bool ausfuehrbar) {
    const auto pfad = toFsPath(exchangeScriptsPfad(name));
    std::string inhalt;
    for (const auto& z : zeilen) inhalt += platform::text::utf8ToCp1252(z) + "\r\n";
    ::unlink(pfad.c_str());
    const int fd = ::open(pfad.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, ausfuehrbar ? 0700 : 0600);
    if (fd < 0)
        throw platform::Error(errno == ENOENT ? 76 : 75,
                              errno == ENOENT ? "Path not found" : "Path/File access error");
    std::size_t geschrieben = 0;
    while (geschrieben < inhalt.size()) {
        const ssize_t n = ::write(fd, inhalt.data() + geschrieben, inhalt.size() - geschrieben);
        if (n <= 0) {
            ::close(fd);
            throw platform::Error(75, "Path/File access error");
        }
        geschrieben += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

}  // namespace

std::string fncVbsText(const std::string& text) {
    std::string out = "\"";
    bool offen = true;
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) {
            out += offen ? "\" & Chr(" : " & Chr(";
            out += std::to_string(c) + ")";
            offen = false;
            continue;
        }
        if (!offen) {
            out += " & \"";
            offen = true;
        }
        if (c == '"') out += '"';
        out += static_cast<char>(c);
    }
    if (offen) out += '"';
    return out;
}

std::string fncPlatzhalterErsetzen(const std::string& Zeile, const std::string& Kurz,
                                   const std::string& Voll) {
    std::string z = Zeile;
    for (;;) {
        if (z.find(kKurz) == std::string::npos) return z;
        const auto lang = z.find(kLang);
        if (lang != std::string::npos)
            z.replace(lang, kLang.size(), Voll);
        else
            z.replace(z.find(kKurz), kKurz.size(), Kurz);
    }
}

void prcCatchAllSkripteLoeschen(Agent&, const std::string& Kurz) {
    for (const std::string& name :
         {"catchall_" + Kurz + ".cmd", "catchemail_" + Kurz + ".vbs", "removecatchall_" + Kurz + ".cmd"}) {
        ::unlink(toFsPath(exchangeScriptsPfad(name)).c_str());
    }
}

bool fncCatchAllEinrichten(Agent& agent, const std::string& Domain) {
    const std::string voll = platform::text::lower(Domain);
    const std::string kurz = voll.substr(0, voll.find('.'));
    if (!schlichterName(voll) || !schlichterName(kurz)) return false;

    prcCatchAllSkripteLoeschen(agent, kurz);

    std::vector<std::string> zeilen;
    for (const auto& z : vorlageLesen("catchall.cmd"))
        zeilen.push_back(fncPlatzhalterErsetzen(z, kurz, voll));
    ausgabeSchreiben("catchall_" + kurz + ".cmd", zeilen, true);

    ADOConn& temp = *agent.state.ADOConnTemp;
    Abfrage(agent, "select * from Email where left(Email,1)='@'", temp);
    auto& rs = temp.AdoRst;
    if (!rs.isOpen()) throw platform::Error(3704, "Operation is not allowed when the object is closed.");
    std::vector<std::string> domains;
    if (rs.recordCount() > 0) {
        for (rs.moveFirst(); !rs.eof(); rs.moveNext()) domains.push_back(rs.field("Domain").text());
        rs.moveFirst();
    }
    const auto arrayZeile = [&](const std::string& kopf, bool catchalls) {
        std::string z = kopf;
        for (std::size_t i = 0; i < domains.size(); ++i) {
            if (i) z += ",";
            z += fncVbsText(catchalls ? platform::text::lower("smtp:catchall@" + domains[i])
                                      : platform::text::lower(domains[i]));
        }
        return z + ")";
    };
    zeilen.clear();
    for (auto z : vorlageLesen("catchemail.vbs")) {
        if (z.find(kDomainsMarke) != std::string::npos) z = arrayZeile("domains = Array (", false);
        if (z.find(kCatchallsMarke) != std::string::npos) z = arrayZeile("catchalls = Array (", true);
        zeilen.push_back(std::move(z));
    }
    ausgabeSchreiben("catchemail_" + kurz + ".vbs", zeilen, false);

    zeilen.clear();
    for (const auto& z : vorlageLesen("removecatchall.cmd"))
        zeilen.push_back(fncPlatzhalterErsetzen(z, kurz, voll));
    ausgabeSchreiben("removecatchall_" + kurz + ".cmd", zeilen, true);

    const auto gestartet =
        platform::process::start({toFsPath(exchangeScriptsPfad("catchall_" + kurz + ".cmd")).string()},
                                 {toFsPath(exchangeScriptsPfad("")).string(), true});
    if (gestartet.error == 2 || gestartet.error == 3) throw platform::Error(53, "File not found");
    if (gestartet.error != 0) throw platform::Error(5, "Invalid procedure call or argument");
    return gestartet.pid > 0;
}

}  // namespace kwm
