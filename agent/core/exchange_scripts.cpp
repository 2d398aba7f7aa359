#include "agent/core/exchange_scripts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include "agent/core/program_folder.h"
#include "platform/error/error.h"
#include "platform/pause/pause.h"
#include "platform/process/process.h"
#include "platform/text/cp1252.h"

namespace kwm {
namespace {

constexpr const char* kQuelle = "ExchangeScripts";

[[noreturn]] void ungueltig(std::string_view was) {
    throw platform::Error(5, "Invalid procedure call or argument: " + std::string(was), kQuelle);
}

bool enthaeltEines(std::string_view text, std::string_view zeichen) {
    return text.find_first_of(zeichen) != std::string_view::npos;
}

// The typographic quotes that PowerShell reads like ' (U+2018 to U+201B) and like " (U+201C to
// U+201E), as UTF-8.
bool istPsEinfachesAnfuehrungszeichen(std::string_view s, size_t i, size_t& laenge) {
    if (s[i] == '\'') {
        laenge = 1;
        return true;
    }
    if (i + 2 < s.size() && static_cast<unsigned char>(s[i]) == 0xE2 &&
        static_cast<unsigned char>(s[i + 1]) == 0x80) {
        const auto c = static_cast<unsigned char>(s[i + 2]);
        if (c >= 0x98 && c <= 0x9B) {
            laenge = 3;
            return true;
        }
    }
    return false;
}

bool enthaeltPsDoppeltesAnfuehrungszeichen(std::string_view s) {
    for (size_t i = 0; i + 2 < s.size(); ++i)
        if (static_cast<unsigned char>(s[i]) == 0xE2 && static_cast<unsigned char>(s[i + 1]) == 0x80) {
            const auto c = static_cast<unsigned char>(s[i + 2]);
            if (c >= 0x9C && c <= 0x9E) return true;
        }
    return false;
}

const std::string kBatchSonderzeichen = std::string("\"%!^&|<>\r\n") + '\0';

}  // namespace

std::string psLiteral(std::string_view value) {
    // What the shell will read once the line is in the ANSI code page.
    const std::string s = platform::text::cp1252ToUtf8(platform::text::utf8ToCp1252(value));
    std::string out = "'";
    for (size_t i = 0; i < s.size();) {
        size_t laenge = 1;
        if (istPsEinfachesAnfuehrungszeichen(s, i, laenge)) {
            out.append(s, i, laenge);
            out.append(s, i, laenge);
        } else {
            out += s[i];
        }
        i += laenge;
    }
    out += '\'';
    return out;
}

std::string batchWert(std::string_view value) {
    if (enthaeltEines(value, kBatchSonderzeichen)) ungueltig("value not allowed in a batch line");
    return std::string(value);
}

std::string exchangeScriptsPfad(std::string_view name) {
    return programFolderText() + "ExchangeScripts\\" + std::string(name);
}

std::string programmordnerFuerSkripte() {
    const std::string ordner = programFolder();
    for (const char c : ordner) {
        const bool erlaubt = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                             std::string_view("/\\._-:~+").find(c) != std::string_view::npos;
        if (!erlaubt) ungueltig("program folder not usable in a shell line");
    }
    return ordner;
}

void exchangeSkriptSchreiben(std::string_view name, const std::vector<std::string>& zeilen,
                             bool nurEigentuemer) {
    const auto pfad = toFsPath(exchangeScriptsPfad(name));
    std::string inhalt;
    for (const auto& z : zeilen) inhalt += platform::text::utf8ToCp1252(z) + "\r\n";

    int fd = -1;
    if (nurEigentuemer) {
        // A fresh file, so no reader of an older one keeps access and no wider mode carries over.
        if (::unlink(pfad.c_str()) != 0 && errno != ENOENT && errno != ENOTDIR)
            throw platform::Error(75, "Path/File access error", kQuelle);
        fd = ::open(pfad.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    } else {
        fd = ::open(pfad.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    }
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) throw platform::Error(76, "Path not found", kQuelle);
        throw platform::Error(75, "Path/File access error", kQuelle);
    }
    size_t geschrieben = 0;
    while (geschrieben < inhalt.size()) {
        const ssize_t n = ::write(fd, inhalt.data() + geschrieben, inhalt.size() - geschrieben);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            throw platform::Error(57, "Device I/O error", kQuelle);
        }
        geschrieben += static_cast<size_t>(n);
    }
    if (::close(fd) != 0) throw platform::Error(57, "Device I/O error", kQuelle);
}

void exchangeSkriptLoeschen(std::string_view name) {
    ::unlink(toFsPath(exchangeScriptsPfad(name)).c_str());
}

std::string echoZeile(std::string_view fortschritt) {
    if (enthaeltEines(fortschritt, kBatchSonderzeichen) || enthaeltEines(fortschritt, "$`") ||
        enthaeltPsDoppeltesAnfuehrungszeichen(fortschritt))
        ungueltig("progress text");
    return "echo \"" + std::string(fortschritt) + "\"";
}

namespace {
std::string konsolendateiTeil() {
    return "powershell -PSConsoleFile \"" + programmordnerFuerSkripte() +
           "\\exchangescripts\\template\\exshell.psc1\"";
}
}  // namespace

std::string shellZeileSkript(std::string_view skriptdatei) {
    const std::string datei = batchWert(skriptdatei);
    if (enthaeltEines(datei, " \t'`$;{}()\\/")) ungueltig("script file name");
    return konsolendateiTeil() + " -Command \"& {" + programmordnerFuerSkripte() + "\\ExchangeScripts\\" +
           datei + "}\"";
}

std::string shellZeileBefehl(std::string_view befehl) {
    return konsolendateiTeil() + " " + batchWert(befehl);
}

void batchSchreiben(std::string_view batchdatei, std::string_view fortschritt, std::string_view shellZeile) {
    // The shell line is built by the functions above; it must stay one line.
    if (enthaeltEines(shellZeile, std::string("\r\n") + '\0')) ungueltig("shell line");
    exchangeSkriptSchreiben(batchdatei, {echoZeile(fortschritt), std::string(shellZeile)});
}

void batchStarten(std::string_view batchdatei, Fensterstil /*stil*/, std::chrono::milliseconds pause) {
    const std::string starter = toFsPath(exchangeScriptsPfad("64bitShellStart.exe")).string();
    const auto started = platform::process::start({starter, std::string(batchdatei)});
    if (started.error == 2 || started.error == 3) throw platform::Error(53, "File not found", kQuelle);
    if (started.error != 0) throw platform::Error(75, "Path/File access error", kQuelle);
    platform::pause(pause);
}

void skriptLaufen(const SkriptLauf& lauf) {
    struct Aufraeumen {
        const SkriptLauf& lauf;
        ~Aufraeumen() {
            if (lauf.geheim) exchangeSkriptLoeschen(lauf.skriptdatei);
        }
    } aufraeumen{lauf};
    exchangeSkriptSchreiben(lauf.skriptdatei, lauf.skriptzeilen, lauf.geheim);
    batchSchreiben(lauf.batchdatei, lauf.batchFortschritt, shellZeileSkript(lauf.skriptdatei));
    batchStarten(lauf.batchdatei, lauf.stil, lauf.pause);
}

}  // namespace kwm
