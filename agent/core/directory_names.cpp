#include "agent/core/directory_names.h"

#include <locale.h>
#include <wctype.h>

#include <optional>

#include "platform/text/cp1252.h"

namespace kwm {
namespace {

// One code point of UTF-8 text from position i (moved past it); nothing for a malformed,
// overlong or surrogate sequence.
std::optional<char32_t> naechstesZeichen(std::string_view s, size_t& i) {
    const auto b = static_cast<unsigned char>(s[i++]);
    if (b < 0x80) return b;
    int folge = 0;
    char32_t c = 0, minimum = 0;
    if ((b & 0xE0) == 0xC0) folge = 1, c = b & 0x1F, minimum = 0x80;
    else if ((b & 0xF0) == 0xE0) folge = 2, c = b & 0x0F, minimum = 0x800;
    else if ((b & 0xF8) == 0xF0) folge = 3, c = b & 0x07, minimum = 0x10000;
    else return std::nullopt;
    for (int k = 0; k < folge; ++k, ++i) {
        if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return std::nullopt;
        c = (c << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
    }
    if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
    return c;
}

// Letters beyond ASCII by the C library's Unicode tables, independent of the process's locale.
bool istBuchstabe(char32_t c) {
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return utf8 != static_cast<locale_t>(nullptr) && iswalpha_l(static_cast<wint_t>(c), utf8);
}

bool istLabelZeichen(char32_t c) {
    if (c < 0x80)
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    return istBuchstabe(c);
}

}  // namespace

bool fncIstDnsName(std::string_view name) {
    size_t i = 0;
    size_t laenge = 0;
    char32_t erstes = 0, letztes = 0;
    const auto labelGut = [&] { return laenge >= 1 && laenge <= 63 && erstes != '-' && letztes != '-'; };
    while (i < name.size()) {
        const auto c = naechstesZeichen(name, i);
        if (!c) return false;
        if (*c == '.') {
            if (!labelGut()) return false;
            laenge = 0;
            continue;
        }
        if (!istLabelZeichen(*c)) return false;
        if (laenge++ == 0) erstes = *c;
        letztes = *c;
    }
    return labelGut();
}

std::string fncDNzuDomainName(std::string dn) {
    dn = platform::text::lower(dn);
    auto eq = dn.find('=');
    std::string rest = eq == std::string::npos ? dn : dn.substr(eq + 1);
    std::string name;
    while ((eq = rest.find('=')) != std::string::npos) {
        // The text up to this "=" ends with ",dc=".
        std::string part = rest.substr(0, eq + 1);
        part.resize(part.size() >= 4 ? part.size() - 4 : 0);
        name += part + ".";
        rest.erase(0, eq + 1);
    }
    return name + rest;
}

}  // namespace kwm
