// Pure text pieces of the directory layer: escaping, paths, error texts, the dialect tables.
#include <ldap.h>

#include <algorithm>
#include <cstdio>

#include "platform/directory/internal.h"

namespace platform::directory {
namespace detail {

// Works on bytes and ignores the locale, so the bytes of UTF-8 letters outside ASCII pass through
// unchanged.
std::string lowerAscii(std::string_view s) {
    std::string out(s);
    for (auto& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Ignores case for ASCII letters only: "CN" equals "cn", but an umlaut in upper case differs from
// the same one in lower case.
bool iequal(std::string_view a, std::string_view b) { return lowerAscii(a) == lowerAscii(b); }

namespace {

// The agent compares error descriptions from their 24th character on, as its German servers
// reported them: a fixed lead of 23 characters, then the system's message and a blank.
constexpr std::string_view kLead = "Automatisierungsfehler ";
// The lead is plain ASCII, so its size in bytes is also its length in characters, and the message
// begins at exactly the 24th. A changed lead must keep this length.
static_assert(kLead.size() == 23);

// One row type for both tables: kLdap is searched by the LDAP result code, kAds by the error
// number, with the code left at 0.
struct Known {
    int ldap;
    long number;
    const char* text;
};

// Several result codes may share a number, as both time limits do with E_TIME_LIMIT.
// isServerUnreachable sees only the number, so changing one here can change what it answers.
constexpr Known kLdap[] = {
    {LDAP_ALREADY_EXISTS, E_OBJECT_EXISTS, "Das Objekt ist bereits vorhanden."},
    {LDAP_NO_SUCH_OBJECT, E_NO_SUCH_OBJECT, "Auf dem Server ist kein solches Objekt vorhanden."},
    {LDAP_NO_SUCH_ATTRIBUTE, hresult(0x8007200A),
     "Der angegebene Verzeichnisdienstattributtyp oder -wert ist nicht vorhanden."},
    {LDAP_UNDEFINED_TYPE, hresult(0x8007200C),
     "Der angegebene Attributtyp ist im Verzeichnisdienst nicht definiert."},
    {LDAP_CONSTRAINT_VIOLATION, hresult(0x8007202F), "Eine Einschränkungsverletzung ist aufgetreten."},
    {LDAP_TYPE_OR_VALUE_EXISTS, hresult(0x8007200D),
     "Das angegebene Verzeichnisdienstattribut oder der Wert ist bereits vorhanden."},
    {LDAP_INVALID_SYNTAX, hresult(0x8007200B),
     "Die für den Verzeichnisdienst angegebene Attributsyntax ist ungültig."},
    {LDAP_INVALID_DN_SYNTAX, hresult(0x80072032), "Es wurde eine ungültige DN-Syntax angegeben."},
    {LDAP_INVALID_CREDENTIALS, E_LOGON_FAILURE,
     "Anmeldung fehlgeschlagen: unbekannter Benutzername oder falsches Kennwort."},
    {LDAP_INSUFFICIENT_ACCESS, hresult(0x80070005), "Zugriff verweigert"},
    {LDAP_UNWILLING_TO_PERFORM, hresult(0x80072035), "Der Server ist nicht funktionsbereit."},
    {LDAP_NAMING_VIOLATION, hresult(0x80072037), "Es ist eine Namensverletzung aufgetreten."},
    {LDAP_OBJECT_CLASS_VIOLATION, hresult(0x80072014),
     "Der angeforderte Vorgang erfüllt nicht eine oder mehrere Einschränkungen, die der Objektklasse "
     "zugeordnet sind."},
    {LDAP_NOT_ALLOWED_ON_NONLEAF, hresult(0x80072015),
     "Dieser Vorgang kann nur für ein Endknotenobjekt ausgeführt werden."},
    {LDAP_NOT_ALLOWED_ON_RDN, hresult(0x80072016),
     "Dieser Vorgang kann nicht für das RDN-Attribut eines Objekts ausgeführt werden."},
    {LDAP_NO_OBJECT_CLASS_MODS, hresult(0x80072017),
     "Es wurde versucht, die Objektklasse eines Objekts zu ändern."},
    {LDAP_STRONG_AUTH_REQUIRED, E_STRONG_AUTH_REQUIRED,
     "Für diese Anforderung ist eine sichere Authentifizierung erforderlich."},
    {LDAP_BUSY, E_SERVER_BUSY, "Der Verzeichnisdienst ist ausgelastet."},
    {LDAP_UNAVAILABLE, E_SERVER_UNAVAILABLE, "Der Verzeichnisdienst ist nicht verfügbar."},
    {LDAP_SERVER_DOWN, E_SERVER_DOWN, "Der Server ist nicht funktionsfähig."},
    {LDAP_CONNECT_ERROR, E_SERVER_DOWN, "Der Server ist nicht funktionsfähig."},
    {LDAP_TIMEOUT, E_TIME_LIMIT, "Das Zeitlimit für diese Anforderung wurde überschritten."},
    {LDAP_TIMELIMIT_EXCEEDED, E_TIME_LIMIT,
     "Das Zeitlimit für diese Anforderung wurde überschritten."},
    {LDAP_SIZELIMIT_EXCEEDED, hresult(0x80072023),
     "Die Größenbeschränkung für diese Anforderung wurde überschritten."},
    {LDAP_FILTER_ERROR, E_ADS_INVALID_FILTER, "Der Suchfilter ist ungültig."},
    {LDAP_AUTH_METHOD_NOT_SUPPORTED, hresult(0x80072027),
     "Die Authentifizierungsmethode wird nicht unterstützt."},
};

// Some numbers also stand in kLdap with the same text, so an error reads alike whether the server
// or this layer raised it. Change such a text in both tables.
constexpr Known kAds[] = {
    {0, E_ADS_BAD_PATHNAME, "Ungültiger Verzeichnispfadname wurde übergeben."},
    {0, E_ADS_PROPERTY_NOT_FOUND, "Die Verzeichniseigenschaft wurde im Cache nicht gefunden."},
    {0, E_ADS_CANT_CONVERT_DATATYPE,
     "Der Verzeichnisdatentyp kann nicht in/aus einen systemeigenen DS-Datentyp konvertiert werden."},
    {0, E_ADS_BAD_PARAMETER, "Ein oder mehrere Eingabeparameter sind ungültig."},
    {0, E_ADS_OBJECT_UNBOUND, "Das angegebene ADS-Objekt ist nicht an eine Remoteressource gebunden."},
    {0, E_ADS_INVALID_FILTER, "Der Suchfilter ist ungültig."},
    {0, E_STRONG_AUTH_REQUIRED, "Für diese Anforderung ist eine sichere Authentifizierung erforderlich."},
    {0, E_SERVER_DOWN, "Der Server ist nicht funktionsfähig."},
    {0, E_LOGON_FAILURE, "Anmeldung fehlgeschlagen: unbekannter Benutzername oder falsches Kennwort."},
    {0, hresult(0x80070534),
     "Zuordnungen von Kontennamen und Sicherheitskennungen wurden nicht durchgeführt."},
};

// Stamped on every error built by make, and the mark by which isServerUnreachable knows them.
constexpr const char* kSource = "Active Directory";

Error make(long number, std::string_view text) {
    return Error(number, std::string(kLead) + std::string(text) + " ", kSource);
}

}  // namespace

// Call it only with a failure, since LDAP_SUCCESS has no row and would come out as an unknown
// error. Codes without a row share one number, and only the library's text tells them apart.
Error ldapError(int rc) {
    for (const auto& k : kLdap) {
        if (k.ldap == rc) return make(k.number, k.text);
    }
    return make(hresult(0x80072095), std::string("Unbekannter Verzeichnisdienstfehler: ") + ldap_err2string(rc));
}

// A number without a row is kept as it is and gets a general text, so callers can still compare
// it.
Error adsError(long number) {
    for (const auto& k : kAds) {
        if (k.number == number) return make(k.number, k.text);
    }
    return make(number, "Unbekannter Fehler.");
}

// Splits at the first comma that is not escaped: "CN=Doe\, John,OU=x" gives "CN=Doe\, John" and
// "OU=x". Escapes stay in both halves, and a DN without such a comma gives an empty parent.
std::pair<std::string, std::string> splitDn(std::string_view dn) {
    for (std::size_t i = 0; i < dn.size(); ++i) {
        if (dn[i] == '\\') {
            ++i;
        } else if (dn[i] == ',') {
            return {std::string(dn.substr(0, i)), std::string(dn.substr(i + 1))};
        }
    }
    return {std::string(dn), {}};
}

// Upper-cases the attribute types and leaves the values alone: "cn=Foo+uid=b,ou=bar" becomes
// "CN=Foo+UID=b,OU=bar". The flag inType tells on which side of the '=' the scan is.
std::string upperTypes(std::string_view dn) {
    std::string out(dn);
    bool inType = true;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const char c = out[i];
        // Skipping the escaped character keeps a "\," or "\+" inside a value from starting a new
        // type.
        if (c == '\\' && !inType) {
            ++i;
        } else if (inType && c == '=') {
            inType = false;
        } else if (!inType && (c == ',' || c == '+')) {
            inType = true;
        } else if (inType && c >= 'a' && c <= 'z') {
            out[i] = static_cast<char>(c - 'a' + 'A');
        }
    }
    return out;
}

std::string uriForServer(const std::string& configuredUri, const std::string& server) {
    std::string first = configuredUri.substr(0, configuredUri.find_first_of(" \t,"));
    LDAPURLDesc* url = nullptr;
    // The test for an empty server comes first, so nothing is parsed in that case. If the
    // configured URI cannot be parsed, a named server is still reached, by plain ldap.
    if (server.empty() || ldap_url_parse(first.c_str(), &url) != LDAP_URL_SUCCESS) {
        if (url) ldap_free_urldesc(url);
        return server.empty() ? configuredUri : "ldap://" + server + "/";
    }
    std::string scheme = url->lud_scheme ? url->lud_scheme : "ldap";
    const int port = url->lud_port;
    // The scheme and port have been copied out by now; the description must not be used after
    // this.
    ldap_free_urldesc(url);
    if (scheme == "ldapi") return configuredUri;  // a socket has no host to replace
    // A port given with the server wins over the configured one: "dc2:3268" is not given a second
    // port.
    const bool hasPort = server.find(':') != std::string::npos && server.front() != '[';
    std::string out = scheme + "://" + server;
    if (!hasPort && port > 0) out += ":" + std::to_string(port);
    return out + "/";
}

bool protectedTransport(const std::string& uris) {
    // a list of URIs is protected only when every one of them is
    std::size_t b = uris.find_first_not_of(" \t,");
    if (b == std::string::npos) return false;
    const std::size_t e = uris.find_first_of(" \t,", b);
    // More than separators must follow for this to be a list, so a trailing blank or comma does
    // not count as another URI. The first URI is then judged alone and the rest by recursion.
    if (e != std::string::npos && uris.find_first_not_of(" \t,", e) != std::string::npos) {
        return protectedTransport(uris.substr(b, e - b)) && protectedTransport(uris.substr(e));
    }
    const std::string uri = uris.substr(b, e == std::string::npos ? std::string::npos : e - b);
    LDAPURLDesc* url = nullptr;
    // A URI that cannot be parsed counts as unprotected, and so makes its whole list unprotected.
    if (ldap_url_parse(uri.c_str(), &url) != LDAP_URL_SUCCESS) {
        if (url) ldap_free_urldesc(url);
        return false;
    }
    const std::string scheme = lowerAscii(url->lud_scheme ? url->lud_scheme : "");
    const std::string host = lowerAscii(url->lud_host ? url->lud_host : "");
    ldap_free_urldesc(url);
    if (scheme == "ldaps" || scheme == "ldapi") return true;
    // For plain ldap the text of the host decides and no name is looked up. A URI without a host
    // gives an empty string here and is not accepted.
    return host == "localhost" || host == "::1" || host == "[::1]" || host.rfind("127.", 0) == 0;
}

// In the slapd dialect "Name" becomes "cn"; a name without a row comes back as given. The view may
// then point into the caller's own text and must not outlive it.
std::string_view Dialect::attribute(std::string_view name) const {
    for (const auto& [from, to] : attributeNames) {
        if (iequal(from, name)) return to;
    }
    return name;
}

// Falls back to the class itself: for slapd "user" gives "person" and "group" stays "group". The
// lifetime rule of attribute holds here too.
std::string_view Dialect::category(std::string_view objectClass) const {
    for (const auto& [cls, cat] : objectCategories) {
        if (iequal(cls, objectClass)) return cat;
    }
    return objectClass;
}

// Our slapd schema: the server fills in nothing, so the layer sets the category that Active
// Directory would (person for accounts and contacts, the class itself otherwise); "name" is the
// naming attribute cn; passwords through the password-modify operation, which stores a hash; "*"
// returns every user attribute, so one that a read of the entry did not bring is not there.
const Dialect& slapdDialect() {
    // Built once on the first call and shared by reference afterwards. 0x200 does not contain the
    // disabled bit 0x2, so the value for an absent account control stands for an enabled account.
    static const Dialect d{
        .kind = "slapd",
        .password = Dialect::Password::PasswordModify,
        .treeDeleteControl = false,
        .fillObjectCategory = true,
        .objectCategories = {{"user", "person"}, {"contact", "person"}, {"inetOrgPerson", "person"}},
        .attributeNames = {{"name", "cn"}},
        .accountDisabledBit = 0x2,
        .accountControlWhenAbsent = 0x200,
        .bindsAccountNames = false,
        .starReadsUserAttributes = true,
    };
    return d;
}

// Active Directory sets objectCategory, account control and the SID itself, deletes trees with
// a control and takes passwords only as unicodePwd over an encrypted connection.
const Dialect& activeDirectoryDialect() {
    // Here the value for an absent account control, 0x222, does contain the bit 0x2 and so stands
    // for a disabled account, unlike in the slapd dialect.
    static const Dialect d{
        .kind = "ad",
        .password = Dialect::Password::UnicodePwd,
        .treeDeleteControl = true,
        .fillObjectCategory = false,
        .objectCategories = {},
        .attributeNames = {},
        .accountDisabledBit = 0x2,
        .accountControlWhenAbsent = 0x222,
        .bindsAccountNames = true,
        .starReadsUserAttributes = false,
    };
    return d;
}

}  // namespace detail

// Gives the same number, text and source as the server's own answer, so callers need to handle one
// form only.
Error ObjectExistsError() { return detail::ldapError(LDAP_ALREADY_EXISTS); }

// The source is checked first, as an error from elsewhere could carry the same number. A busy
// server and an exceeded time limit count as unreachable too.
bool isServerUnreachable(const Error& e) {
    if (e.source() != detail::kSource) return false;
    const long n = e.number();
    return n == E_SERVER_DOWN || n == E_SERVER_UNAVAILABLE || n == E_SERVER_BUSY || n == E_TIME_LIMIT;
}

std::string EscapeDnValue(std::string_view value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(value[i]);
        // A blank matters only at either end and '#' only at the start. A value of one blank is
        // both ends at once and is still escaped once.
        const bool edge = (i == 0 && (c == ' ' || c == '#')) || (i + 1 == value.size() && c == ' ');
        if (c == 0) {
            out += "\\00";
        } else if (edge || c == '"' || c == '+' || c == ',' || c == ';' || c == '<' || c == '>' ||
                   c == '\\' || c == '=') {
            out += '\\';
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Filters need hexadecimal escapes, not those of a DN: "a*(b)" becomes "a\2a\28b\29". A DN used as
// a filter value must pass through here too, since its backslashes need escaping again.
std::string EscapeFilterValue(std::string_view value) {
    std::string out;
    for (const char ch : value) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c == '*' || c == '(' || c == ')' || c == '\\' || c == 0) {
            // Room for the backslash, two digits and the closing zero.
            char buf[4];
            std::snprintf(buf, sizeof buf, "\\%02x", c);
            out += buf;
        } else {
            out += ch;
        }
    }
    return out;
}

AdsPath ParseAdsPath(std::string_view path) {
    if (path.size() < 5 || !detail::iequal(path.substr(0, 5), "LDAP:")) {
        throw detail::adsError(E_ADS_BAD_PATHNAME);
    }
    AdsPath out;
    std::string_view rest = path.substr(5);
    if (rest.empty()) return out;  // the namespace object
    if (rest.size() < 2 || rest.substr(0, 2) != "//") throw detail::adsError(E_ADS_BAD_PATHNAME);
    rest.remove_prefix(2);
    // A server comes first when the text before the first '/' holds no '='.
    const auto slash = rest.find('/');
    if (slash != std::string_view::npos && rest.substr(0, slash).find('=') == std::string_view::npos) {
        out.server = std::string(rest.substr(0, slash));
        rest.remove_prefix(slash + 1);
        if (out.server.empty()) throw detail::adsError(E_ADS_BAD_PATHNAME);
    } else if (slash == std::string_view::npos && !rest.empty() &&
               rest.find('=') == std::string_view::npos && !detail::iequal(rest, "RootDSE")) {
        out.server = std::string(rest);  // "LDAP://server" alone: the server's default context
        rest = {};
    }
    // Paths escape '/' as "\/"; the DN itself does not.
    for (std::size_t i = 0; i < rest.size(); ++i) {
        // Both characters of an escape are consumed together, so the second backslash of "\\"
        // cannot be taken for the start of "\/". Other escapes keep their backslash, and a lone
        // one at the end is copied.
        if (rest[i] == '\\' && i + 1 < rest.size()) {
            if (rest[i + 1] != '/') out.dn += '\\';
            out.dn += rest[++i];
        } else {
            out.dn += rest[i];
        }
    }
    if (detail::iequal(out.dn, "RootDSE")) {
        out.rootDse = true;
        out.dn.clear();
    }
    return out;
}

// An absent row, column or value and a stored empty string all give "". Use values where the
// difference matters.
std::string RecordSet::value(std::size_t row, std::string_view column) const {
    const Values& v = values(row, column);
    return v.empty() ? std::string() : v.front();
}

// Never throws for an unknown row or column but returns a shared empty list. Otherwise the
// reference points into this record set and lasts only as long as its rows stay unchanged.
const Values& RecordSet::values(std::size_t row, std::string_view column) const {
    static const Values none;
    if (row >= rows.size()) return none;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        // Relies on each row holding a cell for every column, in the order of columns. If a name
        // occurs twice, the first column wins.
        if (detail::iequal(columns[i], column)) return rows[row][i];
    }
    return none;
}

}  // namespace platform::directory
