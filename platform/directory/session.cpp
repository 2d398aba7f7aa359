// The session (connections by server and identity), binding by path, the query form, and the
// directory object with its property cache.
#include <ldap.h>

#include <algorithm>
#include <map>

#include "platform/directory/internal.h"
#include "platform/text/cp1252.h"

namespace platform::directory {

using detail::adsError;
using detail::Connection;
using detail::iequal;
using detail::ldapError;
using detail::lowerAscii;

struct Session::Impl {
    Settings settings;
    long opened = 0;
    std::map<std::string, std::shared_ptr<Connection>> connections;  // by URI and bind DN

    std::shared_ptr<Connection> connection(const std::string& server, const std::string& bindDn,
                                           const std::string& password) {
        const std::string uri = detail::uriForServer(settings.uri, server);
        const std::string key = lowerAscii(uri) + '\n' + bindDn;
        auto& c = connections[key];
        if (!c) c = std::make_shared<Connection>(uri, bindDn, password, &opened);
        return c;
    }
    std::shared_ptr<Connection> connection(const std::string& server) {
        return connection(server, settings.bindDn, settings.password);
    }
};

namespace {

// RAII for search results.
struct Result {
    LDAPMessage* msg = nullptr;
    ~Result() { reset(); }
    void reset() {
        if (msg) ldap_msgfree(msg);
        msg = nullptr;
    }
};

}  // namespace

std::string adsPathOf(const std::string& server, const std::string& dn);
std::string adsPathOf(const std::string& server, const std::string& dn) {
    std::string path = "LDAP://";
    if (!server.empty()) path += server + "/";
    for (char c : dn) {
        if (c == '/') path += '\\';
        path += c;
    }
    return path;
}

namespace {

struct Berval {
    std::vector<berval> bvs;
    std::vector<berval*> ptrs;
    explicit Berval(const Values& values) {
        bvs.reserve(values.size());
        for (const auto& v : values) bvs.push_back(berval{v.size(), const_cast<char*>(v.data())});
        for (auto& b : bvs) ptrs.push_back(&b);
        ptrs.push_back(nullptr);
    }
};

// Reads every attribute of one entry into a cache.
void readEntry(LDAP* ld, LDAPMessage* e, std::map<std::string, detail::Property>& cache) {
    BerElement* ber = nullptr;
    for (char* a = ldap_first_attribute(ld, e, &ber); a; a = ldap_next_attribute(ld, e, ber)) {
        detail::Property p;
        p.name = a;
        if (berval** v = ldap_get_values_len(ld, e, a)) {
            for (int i = 0; v[i]; ++i) p.values.emplace_back(v[i]->bv_val, v[i]->bv_len);
            ldap_value_free_len(v);
        }
        cache[lowerAscii(a)] = std::move(p);
        ldap_memfree(a);
    }
    if (ber) ber_free(ber, 0);
}

// Base search of one object; LDAP result code, the entry's attributes in cache.
int readObject(Connection& conn, const std::string& dn, std::vector<std::string> attrs,
               std::map<std::string, detail::Property>& cache) {
    std::vector<char*> list;
    for (auto& a : attrs) list.push_back(a.data());
    list.push_back(nullptr);
    Result res;
    const int rc = conn.run([&](LDAP* ld) {
        res.reset();
        return ldap_search_ext_s(ld, dn.c_str(), LDAP_SCOPE_BASE, "(objectClass=*)", list.data(), 0,
                                 nullptr, nullptr, nullptr, 0, &res.msg);
    });
    if (rc != LDAP_SUCCESS) return rc;
    conn.run([&](LDAP* ld) {
        if (LDAPMessage* e = ldap_first_entry(ld, res.msg)) readEntry(ld, e, cache);
        return LDAP_SUCCESS;
    });
    return LDAP_SUCCESS;
}

std::shared_ptr<ObjectState> bind(std::shared_ptr<Connection> conn, const std::string& server,
                                  const AdsPath& path) {
    auto s = std::make_shared<ObjectState>();
    s->conn = std::move(conn);
    s->server = server;
    s->rootDse = path.rootDse;
    s->dn = path.rootDse || !path.dn.empty() ? path.dn : s->conn->defaultNamingContext();
    // Binding reads the object, so a missing one fails here as it does on the platform.
    std::vector<std::string> attrs{"*"};
    if (s->rootDse) attrs.push_back("+");
    const int rc = readObject(*s->conn, s->dn, attrs, s->cache);
    if (rc != LDAP_SUCCESS) throw ldapError(rc);
    s->loaded = true;
    if (auto it = s->cache.find("objectclass"); it != s->cache.end() && !it->second.values.empty()) {
        s->objectClass = it->second.values.back();
    }
    return s;
}

}  // namespace

Session::Session(Settings settings) : impl_(std::make_unique<Impl>()) { impl_->settings = std::move(settings); }
Session::~Session() = default;

Session& Session::Default() {
    static Session session(Settings::FromEnvironment());
    return session;
}

long Session::connectionsOpened() const { return impl_->opened; }

Object Session::GetObject(std::string_view adsPath) {
    const AdsPath path = ParseAdsPath(adsPath);
    if (path.dn.empty() && !path.rootDse && path.server.empty()) throw adsError(E_ADS_BAD_PATHNAME);
    return Object(bind(impl_->connection(path.server), path.server, path));
}

}  // namespace platform::directory

namespace platform::directory {

std::string Object::ADsPath() const {
    const ObjectState& s = state();
    return s.rootDse ? (s.server.empty() ? "LDAP://RootDSE" : "LDAP://" + s.server + "/RootDSE")
                     : adsPathOf(s.server, s.dn);
}

}  // namespace platform::directory
