#include "platform/directory/security_descriptor.h"

#include <cctype>

#include "platform/directory/internal.h"

namespace platform::directory {

namespace {

[[noreturn]] void malformed() {
    throw detail::adsError(E_ADS_BAD_PARAMETER);
}

void put16(std::string& out, std::uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}
void put32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void set16(std::string& out, std::size_t at, std::uint16_t v) {
    out[at] = static_cast<char>(v & 0xFF);
    out[at + 1] = static_cast<char>(v >> 8);
}
void set32(std::string& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::uint8_t byteAt(std::string_view d, std::size_t at) {
    if (at >= d.size()) malformed();
    return static_cast<std::uint8_t>(d[at]);
}
std::uint16_t get16(std::string_view d, std::size_t at) {
    return static_cast<std::uint16_t>(byteAt(d, at) | (byteAt(d, at + 1) << 8));
}
std::uint32_t get32(std::string_view d, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | byteAt(d, at + i);
    return v;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The 16 bytes of a UUID text in the order they are written.
Guid uuidTextBytes(std::string_view text) {
    Guid g{};
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '-' || text[i] == '{' || text[i] == '}') continue;
        const int hi = hexValue(text[i]);
        const int lo = i + 1 < text.size() ? hexValue(text[i + 1]) : -1;
        if (hi < 0 || lo < 0 || n == 16) malformed();
        g[n++] = static_cast<std::uint8_t>(hi * 16 + lo);
        ++i;
    }
    if (n != 16) malformed();
    return g;
}

void encodeAcl(std::string& out, const Acl& acl) {
    const std::size_t start = out.size();
    out += static_cast<char>(acl.revision);
    out += '\0';
    put16(out, 0);  // size, set below
    put16(out, static_cast<std::uint16_t>(acl.aces.size()));
    put16(out, 0);
    for (const Ace& ace : acl.aces) {
        const std::size_t at = out.size();
        out += static_cast<char>(ace.type);
        out += static_cast<char>(ace.flags);
        put16(out, 0);
        put32(out, ace.mask);
        if (ace.isObjectAce()) {
            put32(out, ace.objectFlags);
            if (ace.objectFlags & ACE_OBJECT_TYPE_PRESENT)
                out.append(reinterpret_cast<const char*>(ace.objectType.data()), 16);
            if (ace.objectFlags & ACE_INHERITED_OBJECT_TYPE_PRESENT)
                out.append(reinterpret_cast<const char*>(ace.inheritedObjectType.data()), 16);
        }
        out += ace.trustee.encode();
        set16(out, at + 2, static_cast<std::uint16_t>(out.size() - at));
    }
    if (out.size() - start > 0xFFFF) malformed();
    set16(out, start + 2, static_cast<std::uint16_t>(out.size() - start));
}

Acl decodeAcl(std::string_view d, std::size_t at) {
    Acl acl;
    acl.revision = byteAt(d, at);
    const std::uint16_t size = get16(d, at + 2);
    const std::uint16_t count = get16(d, at + 4);
    if (size < 8 || at + size > d.size()) malformed();
    const std::string_view body = d.substr(at, size);
    std::size_t pos = 8;
    for (std::uint16_t i = 0; i < count; ++i) {
        Ace ace;
        ace.type = byteAt(body, pos);
        ace.flags = byteAt(body, pos + 1);
        const std::uint16_t aceSize = get16(body, pos + 2);
        if (aceSize < 8 || pos + aceSize > body.size()) malformed();
        const std::string_view a = body.substr(pos, aceSize);
        ace.mask = get32(a, 4);
        std::size_t p = 8;
        if (ace.type > SYSTEM_AUDIT_OBJECT_ACE_TYPE + 1 || ace.type == 4) malformed();
        if (ace.isObjectAce()) {
            ace.objectFlags = get32(a, p);
            p += 4;
            if (ace.objectFlags & ACE_OBJECT_TYPE_PRESENT) {
                if (p + 16 > a.size()) malformed();
                for (int k = 0; k < 16; ++k) ace.objectType[k] = byteAt(a, p + k);
                p += 16;
            }
            if (ace.objectFlags & ACE_INHERITED_OBJECT_TYPE_PRESENT) {
                if (p + 16 > a.size()) malformed();
                for (int k = 0; k < 16; ++k) ace.inheritedObjectType[k] = byteAt(a, p + k);
                p += 16;
            }
        }
        ace.trustee = Sid::decode(a.substr(std::min(p, a.size())));
        acl.aces.push_back(std::move(ace));
        pos += aceSize;
    }
    return acl;
}

}  // namespace

// ---- SIDs --------------------------------------------------------------------------------------

std::string Sid::toString() const {
    std::string s = "S-" + std::to_string(revision) + "-";
    if (authority >= (1ULL << 32)) {
        static const char* hex = "0123456789ABCDEF";
        s += "0x";
        for (int i = 44; i >= 0; i -= 4) s += hex[(authority >> i) & 0xF];
    } else {
        s += std::to_string(authority);
    }
    for (const auto sub : subAuthorities) s += "-" + std::to_string(sub);
    return s;
}

Sid Sid::parse(std::string_view text) {
    if (text.size() < 2 || (text[0] != 'S' && text[0] != 's') || text[1] != '-') malformed();
    std::vector<std::uint64_t> parts;
    std::size_t i = 2;
    while (true) {
        std::uint64_t v = 0;
        std::size_t digits = 0;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
            v = v * 10 + static_cast<std::uint64_t>(text[i] - '0');
            if (v > 0xFFFFFFFFFFFFULL) malformed();
            ++i;
            ++digits;
        }
        if (digits == 0) malformed();
        parts.push_back(v);
        if (i == text.size()) break;
        if (text[i] != '-') malformed();
        ++i;
    }
    if (parts.size() < 2 || parts.size() > 17 || parts[0] > 255) malformed();
    Sid sid;
    sid.revision = static_cast<std::uint8_t>(parts[0]);
    sid.authority = parts[1];
    for (std::size_t k = 2; k < parts.size(); ++k) {
        if (parts[k] > 0xFFFFFFFFULL) malformed();
        sid.subAuthorities.push_back(static_cast<std::uint32_t>(parts[k]));
    }
    return sid;
}

std::string Sid::encode() const {
    if (subAuthorities.size() > 15) malformed();
    std::string out;
    out += static_cast<char>(revision);
    out += static_cast<char>(subAuthorities.size());
    for (int i = 5; i >= 0; --i) out += static_cast<char>((authority >> (8 * i)) & 0xFF);
    for (const auto sub : subAuthorities) put32(out, sub);
    return out;
}

Sid Sid::decode(std::string_view data, std::size_t* size) {
    Sid sid;
    sid.revision = byteAt(data, 0);
    const std::uint8_t count = byteAt(data, 1);
    if (sid.revision != 1 || count > 15) malformed();
    for (int i = 0; i < 6; ++i) sid.authority = (sid.authority << 8) | byteAt(data, 2 + i);
    for (std::uint8_t k = 0; k < count; ++k) sid.subAuthorities.push_back(get32(data, 8 + 4u * k));
    if (size) *size = 8 + 4u * count;
    return sid;
}

Sid EveryoneSid() {
    return Sid{1, 1, {0}};
}
Sid AuthenticatedUsersSid() {
    return Sid{1, 5, {11}};
}

Guid ParseGuid(std::string_view text) {
    if (text.size() == 38 && text.front() == '{' && text.back() == '}') text = text.substr(1, 36);
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')
        malformed();
    const Guid t = uuidTextBytes(text);
    // Data1, Data2 and Data3 are little-endian in memory; the last eight bytes stay as written.
    return Guid{t[3], t[2], t[1],  t[0],  t[5],  t[4],  t[7],  t[6],
                t[8], t[9], t[10], t[11], t[12], t[13], t[14], t[15]};
}

// ---- entries, lists, descriptors ---------------------------------------------------------------

bool Ace::isObjectAce() const {
    return type >= ACCESS_ALLOWED_OBJECT_ACE_TYPE && type <= 8;
}

bool Ace::isDeny() const {
    return type == ACCESS_DENIED_ACE_TYPE || type == ACCESS_DENIED_OBJECT_ACE_TYPE;
}

std::string EncodeSecurityDescriptor(const SecurityDescriptor& sd) {
    std::string out;
    out += static_cast<char>(sd.revision);
    out += '\0';
    std::uint16_t control = static_cast<std::uint16_t>(sd.control | SE_SELF_RELATIVE);
    control = static_cast<std::uint16_t>(sd.dacl ? control | SE_DACL_PRESENT : control & ~SE_DACL_PRESENT);
    control = static_cast<std::uint16_t>(sd.sacl ? control | SE_SACL_PRESENT : control & ~SE_SACL_PRESENT);
    put16(out, control);
    out.append(16, '\0');
    if (sd.sacl) {
        set32(out, 12, static_cast<std::uint32_t>(out.size()));
        encodeAcl(out, *sd.sacl);
    }
    if (sd.dacl) {
        set32(out, 16, static_cast<std::uint32_t>(out.size()));
        encodeAcl(out, *sd.dacl);
    }
    if (sd.owner) {
        set32(out, 4, static_cast<std::uint32_t>(out.size()));
        out += sd.owner->encode();
    }
    if (sd.group) {
        set32(out, 8, static_cast<std::uint32_t>(out.size()));
        out += sd.group->encode();
    }
    return out;
}

SecurityDescriptor DecodeSecurityDescriptor(std::string_view d) {
    if (d.size() < 20) malformed();
    SecurityDescriptor sd;
    sd.revision = byteAt(d, 0);
    sd.control = get16(d, 2);
    if (sd.revision != 1 || !(sd.control & SE_SELF_RELATIVE)) malformed();
    const std::uint32_t owner = get32(d, 4), group = get32(d, 8), sacl = get32(d, 12), dacl = get32(d, 16);
    auto sidAt = [&](std::uint32_t at) {
        if (at < 20 || at >= d.size()) malformed();
        return Sid::decode(d.substr(at));
    };
    if (owner) sd.owner = sidAt(owner);
    if (group) sd.group = sidAt(group);
    if ((sd.control & SE_SACL_PRESENT) && sacl) {
        if (sacl < 20) malformed();
        sd.sacl = decodeAcl(d, sacl);
    }
    if ((sd.control & SE_DACL_PRESENT) && dacl) {
        if (dacl < 20) malformed();
        sd.dacl = decodeAcl(d, dacl);
    }
    return sd;
}

bool InsertAce(Acl& acl, const Ace& ace) {
    for (const Ace& a : acl.aces)
        if (a == ace) return false;
    auto pos = acl.aces.begin();
    if (ace.flags & INHERITED_ACE) {
        pos = acl.aces.end();
    } else {
        while (pos != acl.aces.end() && !(pos->flags & INHERITED_ACE) && (!ace.isDeny() || pos->isDeny()))
            ++pos;
    }
    acl.aces.insert(pos, ace);
    return true;
}

// ---- through the directory ---------------------------------------------------------------------

SecurityDescriptor ReadSecurityDescriptor(Object& object) {
    std::string data;
    try {
        data = object.Get("nTSecurityDescriptor");
    } catch (const Error& e) {
        if (e.number() != E_ADS_PROPERTY_NOT_FOUND) throw;
        SecurityDescriptor empty;
        empty.dacl = Acl{};
        return empty;
    }
    return DecodeSecurityDescriptor(data);
}

void WriteSecurityDescriptor(Object& object, const SecurityDescriptor& sd) {
    object.Put("nTSecurityDescriptor", Values{EncodeSecurityDescriptor(sd)});
}

Sid LookupAccountSid(std::string_view trustee) {
    std::string name(trustee);
    const std::string lower = detail::lowerAscii(name);
    const std::string authority = "nt authority\\";
    if (lower.rfind(authority, 0) == 0) {
        const std::string rest = lower.substr(authority.size());
        if (rest == "authenticated users" || rest == "authentifizierte benutzer")
            return AuthenticatedUsersSid();
    }
    if (lower == "everyone" || lower == "jeder") return EveryoneSid();
    if (lower == "authenticated users" || lower == "authentifizierte benutzer")
        return AuthenticatedUsersSid();
    if (lower.rfind("s-1-", 0) == 0) return Sid::parse(name);
    if (const auto slash = name.find('\\'); slash != std::string::npos) name = name.substr(slash + 1);

    // Accounts live in this domain, the agent's groups in the forest root domain.
    auto rootDse = GetObject("LDAP://RootDSE");
    RecordSet found;
    for (const char* context : {"defaultNamingContext", "rootDomainNamingContext"}) {
        std::string pfad;
        for (const char c : rootDse.Get(context)) {
            if (c == '/') pfad += '\\';
            pfad += c;
        }
        found = Query("<LDAP://" + pfad + ">;(sAMAccountName=" + EscapeFilterValue(name) +
                      ");objectSid,entryUUID;subtree");
        if (!found.empty()) break;
    }
    if (found.empty()) throw detail::adsError(E_NONE_MAPPED);
    const std::string sid = found.value(0, "objectSid");
    if (!sid.empty()) return Sid::decode(sid);
    const std::string uuid = found.value(0, "entryUUID");
    if (uuid.empty()) throw detail::adsError(E_NONE_MAPPED);
    // A domain-shaped SID that stays the same for this entry: S-1-5-21-a-b-c-rid.
    const Guid g = uuidTextBytes(uuid);
    auto word = [&](int at) {
        return static_cast<std::uint32_t>(g[at] | (g[at + 1] << 8) | (g[at + 2] << 16)) |
               (static_cast<std::uint32_t>(g[at + 3]) << 24);
    };
    return Sid{1, 5, {21, word(0), word(4), word(8), 1000 + word(12) % 0x7FFFFC17U}};
}

}  // namespace platform::directory
