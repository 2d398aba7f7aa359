// The session (connections by server and identity), binding by path, the query form, and the
// directory object with its property cache.
#include <ldap.h>

#include <map>

#include "platform/directory/internal.h"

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
        // other credentials for the same account get a connection of their own, bound anew
        if (!c || !c->sameCredentials(password)) c = std::make_shared<Connection>(uri, bindDn, password, &opened);
        return c;
    }
    std::shared_ptr<Connection> connection(const std::string& server) {
        return connection(server, settings.bindDn, settings.password);
    }
};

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

using detail::readObject;
using detail::readEntry;
using Result = detail::SearchResult;

std::shared_ptr<ObjectState> bind(std::shared_ptr<Connection> conn, const std::string& server,
                                  const AdsPath& path) {
    auto s = std::make_shared<ObjectState>();
    s->conn = std::move(conn);
    s->server = server;
    s->rootDse = path.rootDse;
    s->dn = path.rootDse || !path.dn.empty() ? path.dn : s->conn->defaultNamingContext();
    if (s->rootDse) {
        s->cache = s->conn->rootDse();
    } else {
        // Binding reads the object, so a missing one fails here as it does on the platform.
        const int rc = readObject(*s->conn, s->dn, {"*"}, s->cache);
        if (rc != LDAP_SUCCESS) throw ldapError(rc);
    }
    s->loaded = true;
    if (auto it = s->cache.find("objectclass"); it != s->cache.end() && !it->second.values.empty()) {
        s->objectClass = it->second.values.back();
    }
    return s;
}

}  // namespace

Session::Session(Settings settings) : impl_(std::make_unique<Impl>()) { impl_->settings = std::move(settings); }
Session::~Session() = default;

namespace {
std::unique_ptr<Session>& defaultSession() {
    static std::unique_ptr<Session> session;
    return session;
}
}  // namespace

Session& Session::Default() {
    auto& s = defaultSession();
    if (!s) s = std::make_unique<Session>(Settings::FromEnvironment());
    return *s;
}

void Session::ResetDefault() { defaultSession().reset(); }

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

namespace platform::directory {

namespace {

// The identity behind an account name: a DN as it is; "name@domain" by its principal name;
// "DOMAIN\name" and a plain name by the account name, searched below the default naming context.
std::string accountDn(Connection& conn, std::string_view user) {
    const std::string name(user);
    if (name.find('=') != std::string::npos) return name;
    std::string filter;
    if (name.find('@') != std::string::npos) {
        filter = "(&(objectClass=user)(userPrincipalName=" + EscapeFilterValue(name) + "))";
    } else {
        const auto slash = name.find('\\');
        const std::string account = slash == std::string::npos ? name : name.substr(slash + 1);
        filter = "(&(objectClass=user)(sAMAccountName=" + EscapeFilterValue(account) + "))";
    }
    const std::string base = conn.defaultNamingContext();
    char* noAttrs[] = {const_cast<char*>(LDAP_NO_ATTRS), nullptr};
    Result res;
    const int rc = conn.run(Traffic::Search, [&](LDAP* ld) {
        res.reset();
        return ldap_search_ext_s(ld, base.c_str(), LDAP_SCOPE_SUBTREE, filter.c_str(), noAttrs, 0, nullptr,
                                 nullptr, nullptr, 2, &res.msg);
    });
    if (rc != LDAP_SUCCESS && rc != LDAP_SIZELIMIT_EXCEEDED) throw ldapError(rc);
    const std::vector<std::string> found = detail::entryDns(conn.handle(), res.msg);
    // an unknown or ambiguous name fails like a wrong password
    if (found.size() != 1) throw adsError(E_LOGON_FAILURE);
    return found.front();
}

// Active Directory binds "DOMAIN\name" and "name@domain" itself and searches nothing for an
// anonymous client; a plain name binds as the account name in the domain of the naming context.
std::string adBindName(Connection& conn, std::string_view user) {
    const std::string name(user);
    if (name.find('=') != std::string::npos || name.find('\\') != std::string::npos ||
        name.find('@') != std::string::npos) {
        return name;
    }
    std::string domain;
    for (std::string rest = conn.defaultNamingContext(); !rest.empty();) {
        auto [rdn, parent] = detail::splitDn(rest);
        if (rdn.size() > 3 && iequal(rdn.substr(0, 3), "DC=")) domain += (domain.empty() ? "" : ".") + rdn.substr(3);
        rest = parent;
    }
    return domain.empty() ? name : name + "@" + domain;
}

std::string trimmed(std::string_view s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string_view::npos) return {};
    const auto e = s.find_last_not_of(" \t");
    return std::string(s.substr(b, e - b + 1));
}

}  // namespace

Object Session::OpenDSObject(std::string_view adsPath, std::string_view user, std::string_view password,
                             long) {
    const AdsPath path = ParseAdsPath(adsPath);
    if (path.dn.empty() && !path.rootDse && path.server.empty()) throw adsError(E_ADS_BAD_PATHNAME);
    if (user.empty()) return GetObject(adsPath);
    if (password.empty()) throw adsError(E_LOGON_FAILURE);  // no unauthenticated binds
    auto& lookup = *impl_->connection(path.server);
    const std::string dn = lookup.dialect().bindsAccountNames ? adBindName(lookup, user) : accountDn(lookup, user);
    auto conn = impl_->connection(path.server, dn, std::string(password));
    return Object(bind(conn, path.server, path));
}

RecordSet Session::Query(std::string_view commandText) {
    // "<LDAP://...>;filter;attributes[;scope]"
    const std::string text = trimmed(commandText);
    std::size_t close = std::string::npos;
    for (std::size_t i = 1; i < text.size(); ++i) {
        if (text[i] == '\\') {
            ++i;
        } else if (text[i] == '>') {
            close = i;
            break;
        }
    }
    if (text.empty() || text.front() != '<' || close == std::string::npos || close + 1 >= text.size() ||
        text[close + 1] != ';') {
        throw adsError(E_ADS_BAD_PARAMETER);
    }
    const AdsPath path = ParseAdsPath(text.substr(1, close - 1));
    std::string rest = text.substr(close + 2);
    int scope = LDAP_SCOPE_SUBTREE;
    auto last = rest.rfind(';');
    if (last != std::string::npos) {
        const std::string s = lowerAscii(trimmed(rest.substr(last + 1)));
        if (s == "base" || s == "onelevel" || s == "subtree") {
            scope = s == "base" ? LDAP_SCOPE_BASE : s == "onelevel" ? LDAP_SCOPE_ONELEVEL : LDAP_SCOPE_SUBTREE;
            rest.resize(last);
            last = rest.rfind(';');
        }
    }
    if (last == std::string::npos) throw adsError(E_ADS_BAD_PARAMETER);
    std::string filter = trimmed(rest.substr(0, last));
    if (filter.empty()) filter = "(objectClass=*)";
    if (filter.front() != '(') filter = "(" + filter + ")";

    RecordSet out;
    const std::string attrText = rest.substr(last + 1);
    for (std::size_t b = 0; b <= attrText.size();) {
        auto e = attrText.find(',', b);
        if (e == std::string::npos) e = attrText.size();
        if (auto a = trimmed(attrText.substr(b, e - b)); !a.empty()) out.columns.push_back(a);
        b = e + 1;
    }

    auto conn = impl_->connection(path.server);
    const auto& dialect = conn->dialect();
    std::vector<std::string> wire;  // what the server is asked for, per column ("" = made here)
    for (const auto& c : out.columns) {
        wire.push_back(iequal(c, "ADsPath") || iequal(c, "distinguishedName") ? "" : std::string(dialect.attribute(c)));
    }
    std::vector<char*> list;
    for (auto& w : wire) {
        if (!w.empty()) list.push_back(w.data());
    }
    char noAttrs[] = LDAP_NO_ATTRS;
    if (list.empty()) list.push_back(noAttrs);
    list.push_back(nullptr);
    const std::string base = path.dn.empty() && !path.rootDse ? conn->defaultNamingContext() : path.dn;

    std::vector<Result> pages;
    const int rc = detail::searchAll(*conn, base, scope, filter, list.data(), pages);
    if (rc != LDAP_SUCCESS) throw ldapError(rc);
    LDAP* ld = conn->handle();
    for (const auto& page : pages) {
        for (LDAPMessage* e = ldap_first_entry(ld, page.msg); e; e = ldap_next_entry(ld, e)) {
            std::string dn;
            if (char* d = ldap_get_dn(ld, e)) {
                dn = detail::upperTypes(d);
                ldap_memfree(d);
            }
            std::map<std::string, detail::Property> attrs;
            readEntry(ld, e, attrs);
            std::vector<Values> row;
            for (std::size_t i = 0; i < out.columns.size(); ++i) {
                if (iequal(out.columns[i], "ADsPath")) {
                    row.push_back({adsPathOf(path.server, dn)});
                } else if (iequal(out.columns[i], "distinguishedName")) {
                    row.push_back({dn});
                } else {
                    auto it = attrs.find(lowerAscii(wire[i]));
                    if (it != attrs.end()) conn->normalise(it->second);
                    row.push_back(it == attrs.end() ? Values{} : it->second.values);
                }
            }
            out.rows.push_back(std::move(row));
        }
    }
    return out;
}

Object GetObject(std::string_view adsPath) { return Session::Default().GetObject(adsPath); }

Object OpenDSObject(std::string_view adsPath, std::string_view user, std::string_view password, long flags) {
    return Session::Default().OpenDSObject(adsPath, user, password, flags);
}

RecordSet Query(std::string_view commandText) { return Session::Default().Query(commandText); }

}  // namespace platform::directory
