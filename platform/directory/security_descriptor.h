// Security descriptors as the directory stores them in nTSecurityDescriptor: the binary
// self-relative form with owner, group, system and discretionary access lists, and the access
// entries (plain and object entries) of those lists. The codec is pure; the last functions read and
// write the attribute of a bound object and resolve account names to SIDs.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/directory/directory.h"

namespace platform::directory {

/// A security identifier, e.g. S-1-5-21-1-2-3-1105.
struct Sid {
    std::uint8_t revision = 1;
    std::uint64_t authority = 0;  // 48 bits
    std::vector<std::uint32_t> subAuthorities;

    bool operator==(const Sid&) const = default;
    std::string toString() const;
    /// "S-1-5-11" -> the SID; E_ADS_BAD_PARAMETER for anything else.
    static Sid parse(std::string_view text);
    /// The binary form (8 + 4 per sub-authority bytes).
    std::string encode() const;
    /// Reads a binary SID from the start of data; size receives the bytes used.
    static Sid decode(std::string_view data, std::size_t* size = nullptr);
};

Sid EveryoneSid();            // S-1-1-0
Sid AuthenticatedUsersSid();  // S-1-5-11

/// Entry types (ADS_ACETYPE_*).
enum : std::uint8_t {
    ACCESS_ALLOWED_ACE_TYPE = 0,
    ACCESS_DENIED_ACE_TYPE = 1,
    SYSTEM_AUDIT_ACE_TYPE = 2,
    ACCESS_ALLOWED_OBJECT_ACE_TYPE = 5,
    ACCESS_DENIED_OBJECT_ACE_TYPE = 6,
    SYSTEM_AUDIT_OBJECT_ACE_TYPE = 7,
};
/// Entry flags (ADS_ACEFLAG_*).
enum : std::uint8_t {
    OBJECT_INHERIT_ACE = 0x01,
    CONTAINER_INHERIT_ACE = 0x02,
    NO_PROPAGATE_INHERIT_ACE = 0x04,
    INHERIT_ONLY_ACE = 0x08,
    INHERITED_ACE = 0x10,
};
/// Presence flags of an object entry.
enum : std::uint32_t { ACE_OBJECT_TYPE_PRESENT = 1, ACE_INHERITED_OBJECT_TYPE_PRESENT = 2 };
/// Directory rights (ADS_RIGHT_*).
enum : std::uint32_t {
    ADS_RIGHT_DS_CREATE_CHILD = 0x1,
    ADS_RIGHT_DS_DELETE_CHILD = 0x2,
    ADS_RIGHT_ACTRL_DS_LIST = 0x4,
    ADS_RIGHT_DS_SELF = 0x8,
    ADS_RIGHT_DS_READ_PROP = 0x10,
    ADS_RIGHT_DS_WRITE_PROP = 0x20,
    ADS_RIGHT_DS_DELETE_TREE = 0x40,
    ADS_RIGHT_DS_LIST_OBJECT = 0x80,
    ADS_RIGHT_DS_CONTROL_ACCESS = 0x100,
    ADS_RIGHT_DELETE = 0x10000,
    ADS_RIGHT_READ_CONTROL = 0x20000,
    ADS_RIGHT_WRITE_DAC = 0x40000,
    ADS_RIGHT_WRITE_OWNER = 0x80000,
    ADS_RIGHT_SYNCHRONIZE = 0x100000,
    ADS_RIGHT_GENERIC_ALL = 0x10000000,
    ADS_RIGHT_GENERIC_READ = 0x80000000,
    /// Every standard and directory-specific right.
    ADS_RIGHT_FULL_CONTROL = 0x1F01FF,
};

using Guid = std::array<std::uint8_t, 16>;  // in memory order
/// "{01234567-89ab-cdef-0123-456789abcdef}" (braces optional) -> memory order; E_ADS_BAD_PARAMETER
/// when malformed.
Guid ParseGuid(std::string_view text);

struct Ace {
    std::uint8_t type = ACCESS_ALLOWED_ACE_TYPE;
    std::uint8_t flags = 0;
    std::uint32_t mask = 0;
    std::uint32_t objectFlags = 0;  // object entries only
    Guid objectType{};              // used when ACE_OBJECT_TYPE_PRESENT
    Guid inheritedObjectType{};     // used when ACE_INHERITED_OBJECT_TYPE_PRESENT
    Sid trustee;

    bool operator==(const Ace&) const = default;
    bool isObjectAce() const;
    bool isDeny() const;
};

struct Acl {
    std::uint8_t revision = 2;  // 4 when it holds object entries
    std::vector<Ace> aces;
    bool operator==(const Acl&) const = default;
};

/// Control bits.
enum : std::uint16_t {
    SE_DACL_PRESENT = 0x0004,
    SE_SACL_PRESENT = 0x0010,
    SE_SELF_RELATIVE = 0x8000,
};

struct SecurityDescriptor {
    std::uint8_t revision = 1;
    std::uint16_t control = SE_SELF_RELATIVE;  // the present bits follow the lists on encoding
    std::optional<Sid> owner = {}, group = {};  // initialised, so designated initialisers may leave them out
    std::optional<Acl> sacl = {}, dacl = {};
    bool operator==(const SecurityDescriptor&) const = default;
};

/// The binary self-relative form: header, then SACL, DACL, owner, group.
std::string EncodeSecurityDescriptor(const SecurityDescriptor& sd);
/// E_ADS_BAD_PARAMETER when the data is not a well-formed self-relative descriptor.
SecurityDescriptor DecodeSecurityDescriptor(std::string_view data);

/// Adds an entry in the place the access check needs: an explicit deny entry after the explicit
/// deny entries, any other explicit entry before the inherited ones. The existing entries keep
/// their order; an entry equal to one already there is not added again (false).
bool InsertAce(Acl& acl, const Ace& ace);

/// The descriptor of a bound object. An object without a stored descriptor (the test directory
/// assigns none) reads as one with an empty discretionary list.
SecurityDescriptor ReadSecurityDescriptor(Object& object);
/// Puts the descriptor into the object's cache; the caller's SetInfo writes it.
void WriteSecurityDescriptor(Object& object, const SecurityDescriptor& sd);

/// The SID of a trustee name: "Everyone"/"Jeder", "Authenticated Users"/"Authentifizierte Benutzer"
/// (with or without "NT AUTHORITY\"), "S-1-..." texts, else the account or group whose
/// sAMAccountName it is ("DOMAIN\name" or "name"): its objectSid, or, on a directory that assigns
/// no SIDs, one derived from the entry's entryUUID (stable for that entry). A name that matches no
/// entry fails with E_NONE_MAPPED.
Sid LookupAccountSid(std::string_view trustee);

inline constexpr long E_NONE_MAPPED = hresult(0x80070534);

}  // namespace platform::directory
