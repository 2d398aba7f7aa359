// Settings from the OpenLDAP client configuration, and one connection with its server facts.
#include <arpa/inet.h>
#include <ldap.h>
#include <ldap_schema.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/directory/internal.h"

namespace platform::directory {
namespace {

std::string trim(std::string s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// libldap reads BINDDN from the user's files and LDAPBINDDN from the environment but does not
// hand it out, so look in the same places.
std::string configuredBindDn() {
    for (const char* var : {"LDAPBINDDN", "BINDDN"}) {
        if (const char* v = std::getenv(var); v && *v) return v;
    }
    std::vector<std::string> files;
    const char* home = std::getenv("HOME");
    if (const char* rc = std::getenv("LDAPRC"); rc && *rc) {
        if (home) files.push_back(std::string(home) + "/" + rc), files.push_back(std::string(home) + "/." + rc);
        files.push_back(rc);
        files.push_back(std::string(".") + rc);
    }
    if (home) {
        files.push_back(std::string(home) + "/ldaprc");
        files.push_back(std::string(home) + "/.ldaprc");
    }
    files.push_back("ldaprc");
    if (const char* conf = std::getenv("LDAPCONF"); conf && *conf) files.push_back(conf);
    files.push_back("/etc/ldap/ldap.conf");
    for (const auto& f : files) {
        std::ifstream in(f);
        std::string line;
        while (std::getline(in, line)) {
            line = trim(line);
            if (line.size() > 7 && detail::iequal(line.substr(0, 6), "BINDDN") &&
                (line[6] == ' ' || line[6] == '\t')) {
                return trim(line.substr(7));
            }
        }
    }
    return {};
}

bool peerIsLoopback(LDAP* ld) {
    int fd = -1;
    if (ldap_get_option(ld, LDAP_OPT_DESC, &fd) != LDAP_OPT_SUCCESS || fd < 0) return false;
    sockaddr_storage peer{};
    socklen_t len = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0) return false;
    if (peer.ss_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&peer);
        return (ntohl(in->sin_addr.s_addr) >> 24) == 127;
    }
    if (peer.ss_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&peer);
        if (IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr)) return true;
        return IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr) && in6->sin6_addr.s6_addr[12] == 127;
    }
    return peer.ss_family == AF_UNIX;
}

}  // namespace

Traffic& traffic() {
    static Traffic t;
    return t;
}

Settings Settings::FromEnvironment() {
    Settings s;
    // The environment wins, as in libldap, which reads it only once per process.
    if (const char* env = std::getenv("LDAPURI"); env && *env) s.uri = env;
    char* uri = nullptr;
    if (s.uri.empty() && ldap_get_option(nullptr, LDAP_OPT_URI, &uri) == LDAP_OPT_SUCCESS && uri) {
        s.uri = uri;
        ldap_memfree(uri);
    }
    if (s.uri.empty()) s.uri = "ldap://localhost/";
    s.bindDn = configuredBindDn();
    if (const char* file = std::getenv("RAVELIN_LDAP_PASSWORD_FILE"); file && *file) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream buf;
        buf << in.rdbuf();
        s.password = buf.str();
        while (!s.password.empty() && (s.password.back() == '\n' || s.password.back() == '\r')) {
            s.password.pop_back();
        }
    }
    return s;
}

namespace detail {

PipeSignalGuard::PipeSignalGuard() {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, &previous_);
}

PipeSignalGuard::~PipeSignalGuard() {
    if (!sigismember(&previous_, SIGPIPE)) {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        const timespec noWait{};
        while (sigtimedwait(&pipe, nullptr, &noWait) == SIGPIPE) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

Connection::Connection(std::string uri, std::string bindDn, std::string password, long* opened)
    : uri_(std::move(uri)), bindDn_(std::move(bindDn)), password_(std::move(password)), opened_(opened) {}

Connection::~Connection() { close(); }

bool Connection::lost(int rc) { return rc == LDAP_SERVER_DOWN || rc == LDAP_CONNECT_ERROR; }

void Connection::close() {
    rootDse_.reset();
    PipeSignalGuard guard;
    if (ld_) ldap_unbind_ext_s(ld_, nullptr, nullptr);
    ld_ = nullptr;
    secure_ = false;
}

void Connection::open() {
    close();
    LDAP* ld = nullptr;
    if (ldap_initialize(&ld, uri_.c_str()) != LDAP_SUCCESS || !ld) throw ldapError(LDAP_SERVER_DOWN);
    const int version = LDAP_VERSION3;
    ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &version);
    ldap_set_option(ld, LDAP_OPT_REFERRALS, LDAP_OPT_OFF);
    timeval connectTimeout{10, 0};
    ldap_set_option(ld, LDAP_OPT_NETWORK_TIMEOUT, &connectTimeout);
    timeval answerTimeout{120, 0};  // a hung server must not stop the agent for good
    ldap_set_option(ld, LDAP_OPT_TIMEOUT, &answerTimeout);
    ++*opened_;

    // A password leaves this process only over TLS, a local socket or the loopback interface
    // (named or reached through a host name, as "this server" often is).
    secure_ = protectedTransport(uri_);
    if (!secure_ && !password_.empty()) {
        const int rc = ldap_connect(ld);
        if (rc != LDAP_SUCCESS) {
            ldap_unbind_ext_s(ld, nullptr, nullptr);
            throw ldapError(lost(rc) ? LDAP_SERVER_DOWN : rc);
        }
        secure_ = peerIsLoopback(ld);
    }
    if (!secure_ && !password_.empty()) {
        count(Traffic::Extended);
        const int rc = ldap_start_tls_s(ld, nullptr, nullptr);
        if (rc != LDAP_SUCCESS) {
            ldap_unbind_ext_s(ld, nullptr, nullptr);
            throw lost(rc) ? ldapError(rc) : adsError(E_STRONG_AUTH_REQUIRED);
        }
        secure_ = true;
    }
    count(Traffic::Bind);
    berval cred{};
    cred.bv_val = const_cast<char*>(password_.data());
    cred.bv_len = password_.size();
    const int rc = ldap_sasl_bind_s(ld, bindDn_.empty() ? nullptr : bindDn_.c_str(), LDAP_SASL_SIMPLE,
                                    &cred, nullptr, nullptr, nullptr);
    if (rc != LDAP_SUCCESS) {
        ldap_unbind_ext_s(ld, nullptr, nullptr);
        throw ldapError(rc);
    }
    ld_ = ld;
}

void Connection::loadServerFacts() {
    if (factsLoaded_) return;
    char* attrs[] = {const_cast<char*>("supportedCapabilities"), const_cast<char*>("subschemaSubentry"),
                     const_cast<char*>("defaultNamingContext"), nullptr};
    LDAPMessage* res = nullptr;
    int rc = run(Traffic::Search, [&](LDAP* ld) {
        if (res) ldap_msgfree(res), res = nullptr;
        return ldap_search_ext_s(ld, "", LDAP_SCOPE_BASE, "(objectClass=*)", attrs, 0, nullptr, nullptr,
                                 nullptr, 0, &res);
    });
    if (rc != LDAP_SUCCESS) {
        if (res) ldap_msgfree(res);
        throw ldapError(rc);
    }
    dialect_ = &slapdDialect();
    std::string subschema = "cn=Subschema";
    if (LDAPMessage* e = ldap_first_entry(ld_, res)) {
        auto read = [&](const char* name) {
            Values out;
            if (berval** v = ldap_get_values_len(ld_, e, name)) {
                for (int i = 0; v[i]; ++i) out.emplace_back(v[i]->bv_val, v[i]->bv_len);
                ldap_value_free_len(v);
            }
            return out;
        };
        for (const auto& cap : read("supportedCapabilities")) {
            if (cap == "1.2.840.113556.1.4.800") dialect_ = &activeDirectoryDialect();
        }
        if (auto v = read("subschemaSubentry"); !v.empty()) subschema = v.front();
        if (auto v = read("defaultNamingContext"); !v.empty()) defaultNc_ = v.front();
    }
    ldap_msgfree(res);
    res = nullptr;

    // The schema once per connection: which attributes exist, their syntax, single or multi.
    char* schemaAttrs[] = {const_cast<char*>("attributeTypes"), nullptr};
    rc = run(Traffic::Search, [&](LDAP* ld) {
        if (res) ldap_msgfree(res), res = nullptr;
        return ldap_search_ext_s(ld, subschema.c_str(), LDAP_SCOPE_BASE, "(objectClass=*)", schemaAttrs, 0,
                                 nullptr, nullptr, nullptr, 0, &res);
    });
    if (rc == LDAP_SUCCESS) {
        if (LDAPMessage* e = ldap_first_entry(ld_, res)) {
            if (berval** v = ldap_get_values_len(ld_, e, "attributeTypes")) {
                std::map<std::string, std::string> sup;
                for (int i = 0; v[i]; ++i) {
                    int code = 0;
                    const char* err = nullptr;
                    std::string text(v[i]->bv_val, v[i]->bv_len);
                    LDAPAttributeType* at =
                        ldap_str2attributetype(text.c_str(), &code, &err, LDAP_SCHEMA_ALLOW_ALL);
                    if (!at) continue;
                    if (at->at_names && at->at_names[0]) {
                        AttributeType t;
                        t.name = at->at_names[0];
                        t.syntax = at->at_syntax_oid ? at->at_syntax_oid : "";
                        t.single = at->at_single_value != 0;
                        t.operational = at->at_usage != LDAP_SCHEMA_USER_APPLICATIONS || at->at_no_user_mod != 0;
                        for (int n = 0; at->at_names[n]; ++n) {
                            schema_[lowerAscii(at->at_names[n])] = t;
                            if (at->at_sup_oid) sup[lowerAscii(at->at_names[n])] = lowerAscii(at->at_sup_oid);
                        }
                    }
                    ldap_attributetype_free(at);
                }
                ldap_value_free_len(v);
                // a syntax is inherited from the supertype
                for (auto& [name, t] : schema_) {
                    std::string s = name;
                    for (int depth = 0; t.syntax.empty() && depth < 8; ++depth) {
                        auto it = sup.find(s);
                        if (it == sup.end()) break;
                        s = it->second;
                        if (auto p = schema_.find(s); p != schema_.end()) t.syntax = p->second.syntax;
                    }
                }
            }
        }
    }
    if (res) ldap_msgfree(res);
    factsLoaded_ = true;
}

void SearchResult::reset() {
    if (msg) ldap_msgfree(msg);
    msg = nullptr;
}

void readEntry(LDAP* ld, LDAPMessage* e, std::map<std::string, Property>& cache) {
    BerElement* ber = nullptr;
    for (char* a = ldap_first_attribute(ld, e, &ber); a; a = ldap_next_attribute(ld, e, ber)) {
        Property p;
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

int readObject(Connection& conn, const std::string& dn, std::vector<std::string> attrs,
               std::map<std::string, Property>& cache) {
    std::vector<char*> list;
    for (auto& a : attrs) list.push_back(a.data());
    list.push_back(nullptr);
    SearchResult res;
    const int rc = conn.run(Traffic::Search, [&](LDAP* ld) {
        res.reset();
        return ldap_search_ext_s(ld, dn.c_str(), LDAP_SCOPE_BASE, "(objectClass=*)", list.data(), 0, nullptr,
                                 nullptr, nullptr, 0, &res.msg);
    });
    if (rc != LDAP_SUCCESS) return rc;
    if (LDAPMessage* e = ldap_first_entry(conn.handle(), res.msg)) {
        std::map<std::string, Property> read;
        readEntry(conn.handle(), e, read);
        for (auto& [key, p] : read) {
            conn.normalise(p);
            cache[key] = std::move(p);
        }
    }
    return LDAP_SUCCESS;
}

void Connection::normalise(Property& p) {
    // DN values read as Active Directory spells them: "CN=a,DC=b", whatever the server's own style
    const AttributeType* t = attributeType(p.name);
    if (t && t->syntax == "1.3.6.1.4.1.1466.115.121.1.12") {
        for (auto& v : p.values) v = upperTypes(v);
    }
}

std::vector<std::string> entryDns(LDAP* ld, LDAPMessage* res) {
    std::vector<std::string> out;
    for (LDAPMessage* e = ldap_first_entry(ld, res); e; e = ldap_next_entry(ld, e)) {
        if (char* dn = ldap_get_dn(ld, e)) {
            out.emplace_back(dn);
            ldap_memfree(dn);
        }
    }
    return out;
}

std::vector<std::string> entryDns(LDAP* ld, const std::vector<SearchResult>& pages) {
    std::vector<std::string> out;
    for (const auto& page : pages) {
        auto dns = entryDns(ld, page.msg);
        out.insert(out.end(), std::make_move_iterator(dns.begin()), std::make_move_iterator(dns.end()));
    }
    return out;
}

int searchAll(Connection& conn, const std::string& base, int scope, const std::string& filter, char** attrs,
              std::vector<SearchResult>& pages) {
    pages.clear();
    std::string cookie;
    for (;;) {
        SearchResult page;
        int tries = 0;
        int rc = conn.run(Traffic::Search, [&](LDAP* ld) {
            if (tries++ > 0) {  // reopened: the old connection's cookie means nothing now
                pages.clear();
                cookie.clear();
            }
            page.reset();
            berval c{cookie.size(), cookie.data()};
            LDAPControl* control = nullptr;
            int r = ldap_create_page_control(ld, kPageSize, cookie.empty() ? nullptr : &c, 0, &control);
            if (r != LDAP_SUCCESS) return r;
            LDAPControl* controls[] = {control, nullptr};
            r = ldap_search_ext_s(ld, base.c_str(), scope, filter.c_str(), attrs, 0, controls, nullptr, nullptr, 0,
                                  &page.msg);
            ldap_control_free(control);
            return r;
        });
        if (rc != LDAP_SUCCESS) return rc;
        LDAP* ld = conn.handle();
        LDAPControl** returned = nullptr;
        cookie.clear();
        if (LDAPMessage* done = ldap_first_message(ld, page.msg)) {
            while (done && ldap_msgtype(done) != LDAP_RES_SEARCH_RESULT) done = ldap_next_message(ld, done);
            if (done && ldap_parse_result(ld, done, nullptr, nullptr, nullptr, nullptr, &returned, 0) == LDAP_SUCCESS &&
                returned) {
                if (LDAPControl* response = ldap_control_find(LDAP_CONTROL_PAGEDRESULTS, returned, nullptr)) {
                    ber_int_t estimate = 0;
                    berval next{};
                    if (ldap_parse_pageresponse_control(ld, response, &estimate, &next) == LDAP_SUCCESS) {
                        if (next.bv_val) cookie.assign(next.bv_val, next.bv_len);
                        ber_memfree(next.bv_val);
                    }
                }
                ldap_controls_free(returned);
            }
        }
        pages.push_back(std::move(page));
        if (cookie.empty()) return LDAP_SUCCESS;
    }
}

const Dialect& Connection::dialect() {
    loadServerFacts();
    return *dialect_;
}

const AttributeType* Connection::attributeType(std::string_view name) {
    loadServerFacts();
    if (schema_.empty()) return nullptr;
    auto it = schema_.find(lowerAscii(name));
    return it == schema_.end() ? nullptr : &it->second;
}

std::string Connection::defaultNamingContext() {
    loadServerFacts();
    return defaultNc_;
}

const std::map<std::string, Property>& Connection::rootDse() {
    if (!rootDse_) {
        std::map<std::string, Property> entry;
        const int rc = readObject(*this, "", {"*", "+"}, entry);
        if (rc != LDAP_SUCCESS) throw ldapError(rc);
        rootDse_ = std::move(entry);
    }
    return *rootDse_;
}

}  // namespace detail
}  // namespace platform::directory
