// The web store of the public folders as the agent sees it: a folder object saved to
// "http://host/public/..." (CDO.Folder with its data source's SaveTo), and the WebDAV client below
// it (MKCOL, PROPPATCH, PROPFIND over libcurl) that the MAPI layer shares. Failures are
// platform::Error with a Windows-style number and the HTTP status in the description.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error/error.h"

namespace platform::webstore {

constexpr long hresult(std::uint32_t h) {
    return static_cast<long>(static_cast<std::int32_t>(h));
}
inline constexpr long E_ACCESSDENIED = hresult(0x80070005);        // 401, 403
inline constexpr long E_PATH_NOT_FOUND = hresult(0x80070003);      // 404, 409 (no parent)
inline constexpr long E_ALREADY_EXISTS = hresult(0x800700B7);      // 405 on MKCOL
inline constexpr long E_INVALIDARG = hresult(0x80070057);          // not a store URL
inline constexpr long E_RESOURCE_NOT_FOUND = hresult(0x800C0005);  // server not reached
inline constexpr long E_FAIL = hresult(0x80004005);                // any other answer

/// Where the store answers and who speaks to it.
struct Settings {
    /// Replaces the port of every URL when not 0 (a store on another port than the URL says).
    int port = 0;
    std::string user;      // Basic authentication; empty: none
    std::string password;  // never logged or shown
};

/// The URL actually requested for `url`: "http://host[:port]/path" where a backslash in the path
/// separates like a slash (as the mail server's web store reads it), empty segments collapse and
/// each segment is percent-encoded, so a name can never add a query, a fragment or another
/// segment. A "." or ".." segment, a scheme other than http(s) or a missing host is E_INVALIDARG.
std::string RequestUrl(std::string_view url, const Settings& settings);

/// Whether the password may travel as Basic authentication to that URL: over https, or over http
/// only to a host whose every address is a loopback address. Elsewhere only the schemes that keep
/// the password off the wire (Digest, NTLM, Negotiate) are offered.
bool BasicAuthenticationAllowed(std::string_view url);

/// One property of a resource: namespace URI, local name and text value.
struct Property {
    std::string ns;
    std::string name;
    std::string value;
};

/// One resource of a PROPFIND answer.
struct Resource {
    std::string href;  // as the server wrote it (percent-encoded path)
    std::string path;  // href's path, decoded, without its leading and trailing slashes
    std::string name;  // last segment of that path
    bool collection = false;
    std::vector<Property> properties;  // those found (status 200)
    /// Value of a property, "" when the resource lacks it.
    std::string value(std::string_view ns, std::string_view localName) const;
    bool has(std::string_view ns, std::string_view localName) const;
};

/// A WebDAV client for one identity. Each call is one request.
class Client {
public:
    explicit Client(Settings settings) : settings_(std::move(settings)) {}
    const Settings& settings() const { return settings_; }

    /// Creates a collection; E_ALREADY_EXISTS when something exists there.
    void mkcol(std::string_view url);
    /// Sets dead properties of a resource.
    void proppatch(std::string_view url, const std::vector<Property>& set);
    /// The named properties of the resource (depth 0) or of it and its members (depth 1).
    std::vector<Resource> propfind(std::string_view url, int depth, const std::vector<Property>& names);

private:
    Settings settings_;
};

/// Namespace of the folder properties the agent sets.
inline constexpr const char* kDavNs = "DAV:";
inline constexpr const char* kFolderNs = "urn:schemas-microsoft-com:exch-data:";

/// A new folder of the web store (CDO.Folder).
class Folder {
public:
    explicit Folder(Settings settings) : client_(std::move(settings)) {}

    std::string Description;
    std::string ContentClass;

    /// Creates the folder at `url` ("http://host/public/" and one "\" or "/" before the folder's
    /// name) with its properties (DataSource.SaveTo). The name is one segment: a name holding "/"
    /// or "\" is refused with E_INVALIDARG before any request. An existing folder, a refused
    /// identity or an unreachable server fail.
    void SaveTo(std::string_view url);

private:
    Client client_;
};

}  // namespace platform::webstore
