// Pieces of the directory layer shared by its sources (not part of the interface).
#pragma once
#include <signal.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/directory/directory.h"

typedef struct ldap LDAP;
typedef struct ldapmsg LDAPMessage;

namespace platform::directory::detail {

/// Error for an LDAP result code, shaped as the agent's directory reported it.
Error ldapError(int rc);
/// Error with one of our own numbers and its text.
Error adsError(long number);

std::string lowerAscii(std::string_view s);
bool iequal(std::string_view a, std::string_view b);

/// A DN with its attribute types in upper case ("cn=a,dc=b" -> "CN=a,DC=b"), values unchanged.
std::string upperTypes(std::string_view dn);

/// "ldap://host:port/" with the host replaced by server (scheme and port kept).
std::string uriForServer(const std::string& configuredUri, const std::string& server);
/// True when a password may travel on this URI without TLS (ldaps, ldapi, loopback host).
bool protectedTransport(const std::string& uri);

/// The RDN ("CN=x") and the parent DN of a DN, split at the first unescaped ','.
std::pair<std::string, std::string> splitDn(std::string_view dn);

/// Which attribute carries what on one kind of directory.
struct Dialect {
    enum class Password { PasswordModify, UnicodePwd };
    std::string_view kind;
    Password password;        // how a password is set
    bool treeDeleteControl;   // server deletes a subtree in one request
    bool fillObjectCategory;  // the server does not set objectCategory itself
    std::vector<std::pair<std::string_view, std::string_view>> objectCategories;  // class -> objectCategory
    std::vector<std::pair<std::string_view, std::string_view>> attributeNames;    // agent's name -> server's
    long accountDisabledBit;        // userAccountControl bit of a disabled account
    long accountControlWhenAbsent;  // userAccountControl assumed when the attribute is absent
    bool bindsAccountNames;         // a simple bind takes "DOMAIN\\name" and "name@domain" as they are
    bool starReadsUserAttributes;   // "*" brings every user attribute (not so on AD: the descriptor)
    std::string_view attribute(std::string_view name) const;
    std::string_view category(std::string_view objectClass) const;
};
const Dialect& slapdDialect();
const Dialect& activeDirectoryDialect();

struct AttributeType {
    std::string name;  // as the schema spells it
    std::string syntax;
    bool single = false;
    bool operational = false;  // not a user attribute that "*" returns
};

struct Property {
    std::string name;
    Values values;
};

/// While it lives, SIGPIPE stays blocked in this thread and one raised meanwhile is taken: a TLS
/// connection whose server went away writes twice on closing, and the second write would end the
/// process.
class PipeSignalGuard {
public:
    PipeSignalGuard();
    ~PipeSignalGuard();
    PipeSignalGuard(const PipeSignalGuard&) = delete;
    PipeSignalGuard& operator=(const PipeSignalGuard&) = delete;

private:
    sigset_t previous_;
};

/// One LDAP connection to one server with one identity, reopened once when it was lost.
class Connection {
public:
    Connection(std::string uri, std::string bindDn, std::string password, long* opened);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    /// Runs op(ld) and returns its LDAP result; a lost connection is reopened and op run again once.
    template <class Op>
    int run(Traffic::Kind kind, Op&& op) {
        PipeSignalGuard guard;
        if (!ld_) open();
        count(kind);
        int rc = op(ld_);
        if (lost(rc)) {
            open();
            count(kind);
            rc = op(ld_);
        }
        return rc;
    }
    /// Opens anew (closing first); called through run, which keeps SIGPIPE away.
    void open();
    void close();
    LDAP* handle() const { return ld_; }
    bool secure() const { return secure_; }
    bool sameCredentials(const std::string& password) const { return password == password_; }
    const std::string& uri() const { return uri_; }
    const std::string& bindDn() const { return bindDn_; }

    const Dialect& dialect();
    /// nullptr when the schema does not know the attribute.
    const AttributeType* attributeType(std::string_view name);
    /// Values as the agent expects to read them (DN values with upper-case types).
    void normalise(Property& p);
    bool schemaRead() { loadServerFacts(); return !schema_.empty(); }
    std::string defaultNamingContext();
    /// The root entry with its operational attributes, read once while the connection stays open.
    const std::map<std::string, Property>& rootDse();

private:
    static bool lost(int rc);
    static void count(Traffic::Kind kind) { ++traffic().count[kind]; }
    void loadServerFacts();

    std::string uri_, bindDn_, password_;
    long* opened_;
    LDAP* ld_ = nullptr;
    bool secure_ = false;
    bool factsLoaded_ = false;
    const Dialect* dialect_ = nullptr;
    std::string defaultNc_;
    std::optional<std::map<std::string, Property>> rootDse_;
    std::map<std::string, AttributeType> schema_;  // by lower-case name
};


/// Owns a search result.
struct SearchResult {
    LDAPMessage* msg = nullptr;
    SearchResult() = default;
    SearchResult(const SearchResult&) = delete;
    SearchResult& operator=(const SearchResult&) = delete;
    SearchResult(SearchResult&& o) noexcept : msg(o.msg) { o.msg = nullptr; }
    SearchResult& operator=(SearchResult&& o) noexcept {
        if (this != &o) reset(), msg = o.msg, o.msg = nullptr;
        return *this;
    }
    ~SearchResult() { reset(); }
    void reset();
};

/// Every attribute of one entry into cache (by lower-case name).
void readEntry(LDAP* ld, LDAPMessage* e, std::map<std::string, Property>& cache);
/// Base search of dn for attrs into cache; the LDAP result code.
int readObject(Connection& conn, const std::string& dn, std::vector<std::string> attrs,
               std::map<std::string, Property>& cache);
/// DNs of the entries of a result.
std::vector<std::string> entryDns(LDAP* ld, LDAPMessage* res);
/// DNs of the entries of every page.
std::vector<std::string> entryDns(LDAP* ld, const std::vector<SearchResult>& pages);

/// Entries asked for per page. Active Directory hands out at most 1000 (its MaxPageSize) and
/// refuses more than that in one unpaged answer.
inline constexpr int kPageSize = 500;
/// A search whose answer comes in pages (paged-results control, RFC 2696), gathered until the
/// server has no more; a server that ignores the control answers in one page. The pages are
/// replaced by the answer; the LDAP result code. A connection lost between pages starts the
/// search again from its first page, since the server's cookie belonged to the old connection.
int searchAll(Connection& conn, const std::string& base, int scope, const std::string& filter, char** attrs,
              std::vector<SearchResult>& pages);

struct Change {
    int op;  // LDAP_MOD_ADD / DELETE / REPLACE
    std::string name;
    Values values;
};

}  // namespace platform::directory::detail

namespace platform::directory {

struct ObjectState {
    std::shared_ptr<detail::Connection> conn;
    std::string server;  // as the path named it
    std::string dn;
    std::string objectClass;
    bool rootDse = false;
    bool isNew = false;
    bool loaded = false;
    std::map<std::string, detail::Property> cache;  // by lower-case name
    std::set<std::string> fetched;                   // asked for one by one already
    std::set<std::string> known;  // written by us since the last read: their cached values hold
    std::vector<detail::Change> changes;
};

}  // namespace platform::directory
