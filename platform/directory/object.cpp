// The directory object: property cache, writes, children and the account operations.
#include <ldap.h>

#include <algorithm>

#include "platform/directory/internal.h"
#include "platform/text/cp1252.h"

namespace platform::directory {

using detail::adsError;
using detail::iequal;
using detail::ldapError;
using detail::lowerAscii;

std::string adsPathOf(const std::string& server, const std::string& dn);

namespace {

using Result = detail::SearchResult;

// LDAPMod arrays that point into the values they were made from.
class Mods {
public:
    void add(int op, const std::string& name, const Values& values) {
        auto& item = items_.emplace_back();
        item.name = name;
        for (const auto& v : values) item.bvs.push_back(berval{v.size(), const_cast<char*>(v.data())});
        item.op = op;
    }
    LDAPMod** get() {
        mods_.clear();
        ptrs_.clear();
        mods_.reserve(items_.size());
        for (auto& it : items_) {
            it.ptrs.clear();
            for (auto& b : it.bvs) it.ptrs.push_back(&b);
            it.ptrs.push_back(nullptr);
            LDAPMod m{};
            m.mod_op = it.op | LDAP_MOD_BVALUES;
            m.mod_type = it.name.data();
            m.mod_bvalues = it.ptrs.data();
            mods_.push_back(m);
        }
        for (auto& m : mods_) ptrs_.push_back(&m);
        ptrs_.push_back(nullptr);
        return ptrs_.data();
    }
    bool empty() const { return items_.empty(); }

private:
    struct Item {
        int op;
        std::string name;
        std::vector<berval> bvs;
        std::vector<berval*> ptrs;
    };
    std::vector<Item> items_;  // stable: a list, never reallocated after get()
    std::vector<LDAPMod> mods_;
    std::vector<LDAPMod*> ptrs_;
};

// The attribute as this server names it: dialect alias, then the schema's spelling.
std::string serverName(ObjectState& s, std::string_view name) {
    const std::string_view mapped = s.conn->dialect().attribute(name);
    if (const auto* t = s.conn->attributeType(mapped)) return t->name;
    return std::string(mapped);
}

void readInto(ObjectState& s, std::vector<std::string> attrs) {
    const int rc = detail::readObject(*s.conn, s.dn, std::move(attrs), s.cache);
    if (rc != LDAP_SUCCESS) throw ldapError(rc);
}

// Applies one change to the cached values of its attribute.
void applyChange(std::map<std::string, detail::Property>& cache, const detail::Change& c) {
    auto& p = cache[lowerAscii(c.name)];
    p.name = c.name;
    if (c.op == LDAP_MOD_REPLACE) {
        p.values = c.values;
    } else if (c.op == LDAP_MOD_ADD) {
        p.values.insert(p.values.end(), c.values.begin(), c.values.end());
    } else {
        std::erase_if(p.values, [&](const std::string& v) {
            return c.values.empty() || std::find(c.values.begin(), c.values.end(), v) != c.values.end();
        });
    }
}

void ensureLoaded(ObjectState& s) {
    if (s.loaded || s.isNew) return;
    std::map<std::string, detail::Property> read;
    std::vector<std::string> attrs{"*"};
    if (s.rootDse) attrs.push_back("+");
    const int rc = detail::readObject(*s.conn, s.dn, attrs, read);
    if (rc != LDAP_SUCCESS) throw ldapError(rc);
    // what was put and not yet saved stays what Get answers
    for (const auto& c : s.changes) applyChange(read, c);
    s.cache = std::move(read);
    s.fetched.clear();
    s.known.clear();
    s.loaded = true;
}

// Values normalised to the attribute's syntax, and a check that the attribute exists.
Values forSyntax(ObjectState& s, const std::string& name, Values values) {
    if (!s.conn->schemaRead()) return values;
    const auto* t = s.conn->attributeType(name);
    if (!t) throw adsError(E_ADS_CANT_CONVERT_DATATYPE);
    if (t->single && values.size() > 1) throw adsError(E_ADS_CANT_CONVERT_DATATYPE);
    if (t->syntax == "1.3.6.1.4.1.1466.115.121.1.7") {  // Boolean
        for (auto& v : values) {
            const std::string l = lowerAscii(v);
            if (l == "true" || l == "-1" || l == "1") v = "TRUE";
            else if (l == "false" || l == "0") v = "FALSE";
        }
    }
    return values;
}

void record(ObjectState& s, int op, std::string_view attribute, Values values) {
    const std::string name = serverName(s, attribute);
    // A change needs nothing read: an entry not read yet (or changed since) learns the values of a
    // replace, and forgets those of an attribute that gains or loses values, which Get then reads.
    if (op != LDAP_MOD_DELETE) values = forSyntax(s, name, std::move(values));
    const std::string key = lowerAscii(name);
    if (s.loaded || s.isNew || op == LDAP_MOD_REPLACE) {
        applyChange(s.cache, {op, name, values});
        if (!s.loaded && !s.isNew) s.known.insert(key);
    } else {
        s.cache.erase(key);
        s.known.erase(key);
        s.fetched.erase(key);
    }
    // a replace supersedes what was recorded for the attribute before: one value per attribute
    // reaches the server, the last one put (a server may apply only one change of an attribute)
    if (op == LDAP_MOD_REPLACE) {
        std::erase_if(s.changes, [&](const detail::Change& c) { return iequal(c.name, name); });
    }
    s.changes.push_back({op, name, std::move(values)});
}

std::shared_ptr<ObjectState> child(const ObjectState& parent, std::string_view rdn) {
    auto c = std::make_shared<ObjectState>();
    c->conn = parent.conn;
    c->server = parent.server;
    c->dn = std::string(rdn) + (parent.dn.empty() ? "" : "," + parent.dn);
    return c;
}

// The naming attribute values of an RDN ("cn=a\,b" gives cn: "a,b").
std::vector<std::pair<std::string, std::string>> rdnValues(std::string_view rdn) {
    LDAPRDN parsed = nullptr;
    char* next = nullptr;
    std::string text(rdn);
    if (ldap_str2rdn(text.c_str(), &parsed, &next, LDAP_DN_FORMAT_LDAPV3) != LDAP_SUCCESS || !parsed) {
        throw ldapError(LDAP_INVALID_DN_SYNTAX);
    }
    std::vector<std::pair<std::string, std::string>> out;
    for (int i = 0; parsed[i]; ++i) {
        out.emplace_back(std::string(parsed[i]->la_attr.bv_val, parsed[i]->la_attr.bv_len),
                         std::string(parsed[i]->la_value.bv_val, parsed[i]->la_value.bv_len));
    }
    ldap_rdnfree(parsed);
    if (next && *next) throw ldapError(LDAP_INVALID_DN_SYNTAX);
    return out;
}

void deleteOne(detail::Connection& conn, const std::string& dn, LDAPControl** controls) {
    const int rc = conn.run(Traffic::Delete, [&](LDAP* ld) { return ldap_delete_ext_s(ld, dn.c_str(), controls, nullptr); });
    if (rc != LDAP_SUCCESS) throw ldapError(rc);
}

}  // namespace

ObjectState& Object::state() const {
    if (!s_) throw adsError(E_ADS_OBJECT_UNBOUND);
    return *s_;
}

std::string Object::DistinguishedName() const { return state().dn; }

std::string Object::Name() const { return detail::splitDn(state().dn).first; }

std::string Object::Parent() const {
    const ObjectState& s = state();
    return adsPathOf(s.server, detail::splitDn(s.dn).second);
}

std::string Object::Class() const { return state().objectClass; }

std::string Object::Get(std::string_view name) { return GetEx(name).front(); }

Values Object::GetEx(std::string_view name) {
    ObjectState& s = state();
    if (iequal(name, "distinguishedName") && !s.rootDse) return {s.dn};
    const std::string attr = s.rootDse ? std::string(name) : serverName(s, name);
    const std::string key = lowerAscii(attr);
    if (!s.known.count(key)) ensureLoaded(s);
    auto it = s.cache.find(key);
    const auto* type = s.rootDse ? nullptr : s.conn->attributeType(attr);
    // a user attribute the entry's read did not bring has no values
    const bool readWithEntry = s.loaded && type && !type->operational && s.conn->dialect().starReadsUserAttributes;
    if ((it == s.cache.end() || it->second.values.empty()) && !s.isNew && !s.fetched.count(key) &&
        !s.known.count(key) && !readWithEntry) {
        // operational and other attributes that "*" leaves out are read when asked for
        s.fetched.insert(key);
        readInto(s, {attr});
        it = s.cache.find(key);
    }
    if (it == s.cache.end() || it->second.values.empty()) throw adsError(E_ADS_PROPERTY_NOT_FOUND);
    return it->second.values;
}

void Object::Put(std::string_view name, std::string_view value) {
    record(state(), LDAP_MOD_REPLACE, name, {std::string(value)});
}

void Object::Put(std::string_view name, long long value) {
    record(state(), LDAP_MOD_REPLACE, name, {std::to_string(value)});
}

void Object::Put(std::string_view name, bool value) {
    record(state(), LDAP_MOD_REPLACE, name, {value ? "TRUE" : "FALSE"});
}

void Object::Put(std::string_view name, const Values& values) { record(state(), LDAP_MOD_REPLACE, name, values); }

void Object::PutEx(long operation, std::string_view name, const Values& values) {
    ObjectState& s = state();
    switch (operation) {
        case ADS_PROPERTY_CLEAR:
            // a replace without values removes the attribute and is no error when it is absent
            record(s, LDAP_MOD_REPLACE, name, {});
            break;
        case ADS_PROPERTY_UPDATE:
            record(s, LDAP_MOD_REPLACE, name, values);
            break;
        case ADS_PROPERTY_APPEND:
            record(s, LDAP_MOD_ADD, name, values);
            break;
        case ADS_PROPERTY_DELETE:
            record(s, LDAP_MOD_DELETE, name, values);
            break;
        default:
            throw adsError(E_ADS_BAD_PARAMETER);
    }
}

void Object::SetInfo() {
    ObjectState& s = state();
    if (s.rootDse) throw ldapError(LDAP_UNWILLING_TO_PERFORM);
    Mods mods;
    if (s.isNew) {
        // the whole cache, with the class, the naming values and the category the server wants
        std::map<std::string, detail::Property> attrs = s.cache;
        auto& oc = attrs["objectclass"];
        if (oc.values.empty()) oc = {"objectClass", {s.objectClass}};
        for (const auto& [type, value] : rdnValues(detail::splitDn(s.dn).first)) {
            auto& p = attrs[lowerAscii(serverName(s, type))];
            if (p.name.empty()) p.name = serverName(s, type);
            if (std::find(p.values.begin(), p.values.end(), value) == p.values.end()) p.values.push_back(value);
        }
        const auto& dialect = s.conn->dialect();
        if (dialect.fillObjectCategory) {
            auto& cat = attrs["objectcategory"];
            if (cat.values.empty()) cat = {"objectCategory", {std::string(dialect.category(s.objectClass))}};
        }
        for (const auto& [key, p] : attrs) {
            if (!p.values.empty()) mods.add(LDAP_MOD_ADD, p.name, p.values);
        }
        const int rc = s.conn->run(Traffic::Add, [&](LDAP* ld) { return ldap_add_ext_s(ld, s.dn.c_str(), mods.get(), nullptr, nullptr); });
        if (rc != LDAP_SUCCESS) throw ldapError(rc);
        s.isNew = false;
    } else {
        if (s.changes.empty()) return;
        for (const auto& c : s.changes) mods.add(c.op, c.name, c.values);
        const int rc = s.conn->run(Traffic::Modify, [&](LDAP* ld) { return ldap_modify_ext_s(ld, s.dn.c_str(), mods.get(), nullptr, nullptr); });
        if (rc != LDAP_SUCCESS) throw ldapError(rc);
    }
    // What this object replaced since its last read is known; anything else is read again when
    // asked for, as the server may have added or changed values along with the write.
    std::map<std::string, detail::Property> kept;
    std::set<std::string> known;
    for (const auto& key : s.known) {
        if (auto it = s.cache.find(key); it != s.cache.end()) kept[key] = it->second;
        known.insert(key);
    }
    for (const auto& c : s.changes) {
        const std::string key = lowerAscii(c.name);
        if (c.op == LDAP_MOD_REPLACE) {
            detail::Property p{c.name, c.values};
            s.conn->normalise(p);
            kept[key] = std::move(p);
            known.insert(key);
        } else {
            kept.erase(key);
            known.erase(key);
        }
    }
    s.changes.clear();
    s.cache = std::move(kept);
    s.known = std::move(known);
    s.loaded = false;
    s.fetched.clear();
}

void Object::GetInfo() {
    ObjectState& s = state();
    if (s.isNew) throw ldapError(LDAP_NO_SUCH_OBJECT);
    s.changes.clear();
    s.known.clear();
    s.loaded = false;
    ensureLoaded(s);
}

Object Object::Create(std::string_view objectClass, std::string_view rdn) {
    ObjectState& s = state();
    if (s.rootDse || objectClass.empty() || rdn.find('=') == std::string_view::npos) {
        throw adsError(E_ADS_BAD_PARAMETER);
    }
    rdnValues(rdn);  // a malformed name fails here, as on the platform
    auto c = child(s, rdn);
    c->objectClass = std::string(objectClass);
    c->isNew = true;
    c->loaded = true;
    return Object(c);
}

Object Object::GetObject(std::string_view objectClass, std::string_view rdn) {
    ObjectState& s = state();
    auto c = child(s, rdn);
    readInto(*c, {"*"});
    c->loaded = true;
    if (auto it = c->cache.find("objectclass"); it != c->cache.end() && !it->second.values.empty()) {
        c->objectClass = it->second.values.back();
    }
    if (!objectClass.empty()) {
        const auto& classes = c->cache["objectclass"].values;
        const bool matches = std::any_of(classes.begin(), classes.end(),
                                         [&](const std::string& v) { return iequal(v, objectClass); });
        if (!matches) throw ldapError(LDAP_NO_SUCH_OBJECT);
    }
    return Object(c);
}

void Object::Delete(std::string_view objectClass, std::string_view rdn) {
    ObjectState& s = state();
    deleteOne(*s.conn, child(s, rdn)->dn, nullptr);
}

void Object::DeleteObject(long) {
    ObjectState& s = state();
    if (s.isNew || s.rootDse) throw ldapError(LDAP_NO_SUCH_OBJECT);
    if (s.conn->dialect().treeDeleteControl) {
        LDAPControl tree{};
        tree.ldctl_oid = const_cast<char*>(LDAP_CONTROL_X_TREE_DELETE);
        tree.ldctl_iscritical = 1;
        LDAPControl* controls[] = {&tree, nullptr};
        deleteOne(*s.conn, s.dn, controls);
        return;
    }
    // Leaves first: every DN below, the longest (deepest) first, then the object itself.
    std::vector<Result> pages;
    char* noAttrs[] = {const_cast<char*>(LDAP_NO_ATTRS), nullptr};
    const int rc = detail::searchAll(*s.conn, s.dn, LDAP_SCOPE_SUBTREE, "(objectClass=*)", noAttrs, pages);
    if (rc != LDAP_SUCCESS) throw ldapError(rc);
    std::vector<std::string> dns = detail::entryDns(s.conn->handle(), pages);
    auto depth = [](const std::string& dn) {
        std::size_t n = 0;
        for (std::string rest = dn; !rest.empty(); ++n) rest = detail::splitDn(rest).second;
        return n;
    };
    std::stable_sort(dns.begin(), dns.end(), [&](const std::string& a, const std::string& b) {
        return depth(a) > depth(b);
    });
    for (const auto& dn : dns) deleteOne(*s.conn, dn, nullptr);
    s.cache.clear();
    s.known.clear();
    s.loaded = false;
}

void Object::SetPassword(std::string_view password) {
    ObjectState& s = state();
    if (s.isNew || s.rootDse) throw ldapError(LDAP_NO_SUCH_OBJECT);
    if (!s.conn->secure()) {
        // an anonymous or unprotected connection gets TLS before any password travels
        throw adsError(E_STRONG_AUTH_REQUIRED);
    }
    int rc = LDAP_SUCCESS;
    if (s.conn->dialect().password == detail::Dialect::Password::UnicodePwd) {
        const std::u16string quoted = platform::text::utf8ToUtf16("\"" + std::string(password) + "\"");
        std::string bytes;
        for (char16_t c : quoted) {
            bytes += static_cast<char>(c & 0xFF);
            bytes += static_cast<char>(c >> 8);
        }
        Mods mods;
        const Values v{bytes};
        mods.add(LDAP_MOD_REPLACE, "unicodePwd", v);
        rc = s.conn->run(Traffic::Modify, [&](LDAP* ld) { return ldap_modify_ext_s(ld, s.dn.c_str(), mods.get(), nullptr, nullptr); });
    } else {
        berval user{s.dn.size(), const_cast<char*>(s.dn.data())};
        berval secret{password.size(), const_cast<char*>(password.data())};
        rc = s.conn->run(Traffic::Extended, [&](LDAP* ld) {
            berval generated{};
            const int r = ldap_passwd_s(ld, &user, nullptr, &secret, &generated, nullptr, nullptr);
            if (generated.bv_val) ber_memfree(generated.bv_val);
            return r;
        });
    }
    if (rc != LDAP_SUCCESS) throw ldapError(rc);
}

bool Object::AccountDisabled() {
    ObjectState& s = state();
    long uac = s.conn->dialect().accountControlWhenAbsent;
    try {
        uac = std::stol(GetEx("userAccountControl").front());
    } catch (const Error&) {
    } catch (const std::exception&) {
    }
    return (uac & s.conn->dialect().accountDisabledBit) != 0;
}

void Object::AccountDisabled(bool disabled) {
    ObjectState& s = state();
    const auto& dialect = s.conn->dialect();
    long uac = dialect.accountControlWhenAbsent;
    try {
        uac = std::stol(GetEx("userAccountControl").front());
    } catch (const Error&) {
    } catch (const std::exception&) {
    }
    uac = disabled ? (uac | dialect.accountDisabledBit) : (uac & ~dialect.accountDisabledBit);
    Put("userAccountControl", static_cast<long long>(uac));
}

}  // namespace platform::directory
