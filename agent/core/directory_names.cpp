#include "agent/core/directory_names.h"

#include <locale.h>
#include <wctype.h>

#include "platform/text/cp1252.h"

namespace kwm {
namespace {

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
        const auto c = platform::text::decodeUtf8(name, i);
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
