// Directory names and paths built from row values (internal to the organisation subsystem).
#pragma once
#include <string>
#include <string_view>

#include "platform/directory/directory.h"
#include "platform/text/cp1252.h"

namespace kwm::pfade {

/// A value as one RDN value (RFC 4514).
inline std::string wert(std::string_view v) {
    return platform::directory::EscapeDnValue(v);
}

/// "LDAP://[server/]dn", with the '/' of the DN escaped for the path.
inline std::string ldap(std::string_view dn, std::string_view server = {}) {
    std::string pfad = "LDAP://";
    if (!server.empty()) pfad += std::string(server) + "/";
    for (const char c : dn) {
        if (c == '/') pfad += '\\';
        pfad += c;
    }
    return pfad;
}

/// The first n characters (not bytes) of a UTF-8 text.
inline std::string links(const std::string& s, std::size_t n) {
    const std::u16string u = platform::text::utf8ToUtf16(s);
    return u.size() <= n ? s : platform::text::utf16ToUtf8(u.substr(0, n));
}

}  // namespace kwm::pfade
