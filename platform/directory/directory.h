// The directory as the agent sees it: objects bound by "LDAP://" path, their property cache,
// creation, deletion, passwords and the "<LDAP://...>;(filter);attrs;scope" query, over libldap.
// Failures are platform::Error with the numbers and descriptions the agent compares.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error/error.h"

namespace platform::directory {

using Values = std::vector<std::string>;  // text values in UTF-8; octet strings as raw bytes

/// PutEx operations.
enum : long {
    ADS_PROPERTY_CLEAR = 1,
    ADS_PROPERTY_UPDATE = 2,
    ADS_PROPERTY_APPEND = 3,
    ADS_PROPERTY_DELETE = 4,
};

/// OpenDSObject flags (accepted; the bind is always a simple bind over a protected transport).
enum : long { ADS_SECURE_AUTHENTICATION = 1, ADS_USE_ENCRYPTION = 2 };

/// Error numbers, as the signed 32-bit values a VB error carries.
constexpr long hresult(std::uint32_t h) { return static_cast<long>(static_cast<std::int32_t>(h)); }
inline constexpr long E_ADS_BAD_PATHNAME = hresult(0x80005000);
inline constexpr long E_ADS_PROPERTY_NOT_FOUND = hresult(0x8000500D);
inline constexpr long E_ADS_CANT_CONVERT_DATATYPE = hresult(0x8000500C);
inline constexpr long E_ADS_BAD_PARAMETER = hresult(0x80005008);
inline constexpr long E_ADS_OBJECT_UNBOUND = hresult(0x80005009);
inline constexpr long E_ADS_INVALID_FILTER = hresult(0x80005011);
inline constexpr long E_OBJECT_EXISTS = hresult(0x80071392);     // LDAP 68
inline constexpr long E_NO_SUCH_OBJECT = hresult(0x80072030);    // LDAP 32
inline constexpr long E_SERVER_DOWN = hresult(0x8007203A);       // no connection
inline constexpr long E_SERVER_BUSY = hresult(0x8007200E);
inline constexpr long E_SERVER_UNAVAILABLE = hresult(0x8007200F);
inline constexpr long E_TIME_LIMIT = hresult(0x80072022);
inline constexpr long E_LOGON_FAILURE = hresult(0x8007052E);     // LDAP 49
inline constexpr long E_STRONG_AUTH_REQUIRED = hresult(0x80072028);

/// Where the directory is and who binds: the OpenLDAP client configuration (LDAPURI, ldap.conf,
/// .ldaprc; LDAPBINDDN/BINDDN) and the password in the file named by RAVELIN_LDAP_PASSWORD_FILE.
struct Settings {
    std::string uri;       // e.g. "ldap://127.0.0.1:389/"
    std::string bindDn;    // empty: anonymous
    std::string password;  // never logged or shown
    static Settings FromEnvironment();
};

class Session;
struct ObjectState;

/// One bound directory object (IADs, IADsContainer, IADsUser in one).
class Object {
public:
    Object() = default;
    bool bound() const { return static_cast<bool>(s_); }

    std::string ADsPath() const;
    std::string DistinguishedName() const;
    std::string Name() const;    // the RDN, e.g. "CN=Hans Muster"
    std::string Class() const;   // the most specific object class
    std::string Parent() const;  // ADsPath of the container

    /// First value of the attribute (names case-insensitive); E_ADS_PROPERTY_NOT_FOUND when it
    /// has none. Attributes that "*" does not return (operational ones) are read when asked for.
    std::string Get(std::string_view name);
    /// All values; E_ADS_PROPERTY_NOT_FOUND when it has none.
    Values GetEx(std::string_view name);
    /// Sets the cached value; written by SetInfo. An attribute the server's schema lacks, or
    /// several values for a single-valued one, fail with E_ADS_CANT_CONVERT_DATATYPE.
    void Put(std::string_view name, std::string_view value);
    void Put(std::string_view name, const char* value) { Put(name, std::string_view(value)); }
    void Put(std::string_view name, long long value);  // integers travel as text
    void Put(std::string_view name, int value) { Put(name, static_cast<long long>(value)); }
    void Put(std::string_view name, bool value);       // "TRUE" / "FALSE"
    void Put(std::string_view name, const Values& values);
    void PutEx(long operation, std::string_view name, const Values& values);
    /// Adds a created object, or writes the changes since the last SetInfo in one modify.
    void SetInfo();
    /// Reads the object again, dropping unsaved changes.
    void GetInfo();

    /// A new child, written by its SetInfo; rdn as "cn=..." (value escaped, RFC 4514).
    Object Create(std::string_view objectClass, std::string_view rdn);
    Object GetObject(std::string_view objectClass, std::string_view rdn);
    void Delete(std::string_view objectClass, std::string_view rdn);
    /// Deletes this object and everything below it.
    void DeleteObject(long flags = 0);

    /// Sets the account's password at once (the object must be saved); only over a protected
    /// connection (ldaps, StartTLS, ldapi, loopback), else E_STRONG_AUTH_REQUIRED.
    void SetPassword(std::string_view password);
    /// The disabled bit of userAccountControl; setting it is a Put of that attribute.
    bool AccountDisabled();
    void AccountDisabled(bool disabled);

private:
    friend class Session;
    explicit Object(std::shared_ptr<ObjectState> s) : s_(std::move(s)) {}
    ObjectState& state() const;
    std::shared_ptr<ObjectState> s_;
};

/// Result of a query: columns as asked, one row per object found.
struct RecordSet {
    std::vector<std::string> columns;
    std::vector<std::vector<Values>> rows;
    bool empty() const { return rows.empty(); }
    /// First value of a column (case-insensitive name) in a row, "" when none.
    std::string value(std::size_t row, std::string_view column) const;
    const Values& values(std::size_t row, std::string_view column) const;
};

/// The directory client of one process: one connection per server and identity, reused.
class Session {
public:
    explicit Session(Settings settings);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    /// The process-wide session, configured from the environment on first use.
    static Session& Default();
    /// Drops the process-wide session; the next Default() reads the environment again (tests
    /// that point the process at another server).
    static void ResetDefault();

    /// Binds "LDAP://RootDSE", "LDAP://DN", "LDAP://server/DN" (GetObject of VB).
    Object GetObject(std::string_view adsPath);
    /// Binds with explicit credentials; a plain account name is looked up to its DN first.
    Object OpenDSObject(std::string_view adsPath, std::string_view user, std::string_view password,
                        long flags = ADS_SECURE_AUTHENTICATION);
    /// "<LDAP://[server/]DN>;(filter);attr1,attr2;subtree|onelevel|base"; "ADsPath" is a column
    /// made from each row's DN. The answer is asked for in pages (paged results) and gathered
    /// whole, so a server's page limit does not cut it short.
    RecordSet Query(std::string_view commandText);

    /// How many times a connection was opened (tests check reuse and reconnects).
    long connectionsOpened() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

/// Shorthands on Session::Default().
Object GetObject(std::string_view adsPath);
Object OpenDSObject(std::string_view adsPath, std::string_view user, std::string_view password,
                    long flags = ADS_SECURE_AUTHENTICATION);
RecordSet Query(std::string_view commandText);

/// Requests this process has sent to directory servers, by kind (a retry after a lost connection
/// counts again). Cheap enough to be always on; benchmarks and tests read it.
struct Traffic {
    enum Kind { Search, Add, Modify, Delete, Bind, Extended, Kinds };
    long count[Kinds] = {};
};
Traffic& traffic();

/// The failure of an add whose entry exists already (E_OBJECT_EXISTS, as the server reports it).
Error ObjectExistsError();

/// The directory server could not be reached, went away, was not available or did not answer in
/// time: the operation failed for the server's sake, not for the values it was given.
bool isServerUnreachable(const Error& e);

/// A value as an RDN / DN attribute value (RFC 4514): "a,b" -> "a\,b".
std::string EscapeDnValue(std::string_view value);
/// A value inside a search filter (RFC 4515): "a*(b)" -> "a\2a\28b\29".
std::string EscapeFilterValue(std::string_view value);

/// A parsed "LDAP://" path.
struct AdsPath {
    std::string server;  // "" when the path names none
    std::string dn;      // "" for the namespace object "LDAP:"
    bool rootDse = false;
};
/// E_ADS_BAD_PATHNAME for anything that is not an LDAP path.
AdsPath ParseAdsPath(std::string_view path);

}  // namespace platform::directory
