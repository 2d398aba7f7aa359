// The security-descriptor codec from tables of known binary forms.
#include <gtest/gtest.h>

#include "tests/support/test_support.h"

#include <functional>
#include <string>
#include <vector>

#include "platform/directory/security_descriptor.h"

namespace dir = platform::directory;

namespace {

// Taking ints lets the tables write bytes above 0x7F, such as 0xFF, without a narrowing error.
// Appending one at a time keeps zero bytes, which a C string would end at.
std::string bytes(std::vector<int> v) {
    std::string s;
    for (const int b : v) s += static_cast<char>(b);
    return s;
}

using ravelin::test::errorNumberOf;

// A binary SID is a revision byte, a count of sub-authorities, a six-byte big-endian authority and
// then the sub-authorities as little-endian 32-bit numbers. In the third row 0x51, 4, 0, 0 is
// 0x451, the 1105 at the end of the text.
TEST(Sid, TextAndBinaryForms) {
    struct Case {
        const char* text;
        std::vector<int> binary;
    } cases[] = {
        {"S-1-1-0", {1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0}},
        {"S-1-5-11", {1, 1, 0, 0, 0, 0, 0, 5, 11, 0, 0, 0}},
        {"S-1-5-21-1-2-3-1105",
         {1, 5, 0, 0, 0, 0, 0, 5, 21, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 0x51, 4, 0, 0}},
        {"S-1-5-21-4294967295", {1, 2, 0, 0, 0, 0, 0, 5, 21, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"S-1-0x123456789ABC", {1, 0, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string bin = bytes(c.binary);
        std::size_t used = 0;
        // The extra text shows that decode stops where the count byte tells it to and reports the
        // length in used: 8 + 4 * 5 = 28 bytes for the domain account.
        const dir::Sid decoded = dir::Sid::decode(bin + "trailing", &used);
        EXPECT_EQ(used, bin.size());
        EXPECT_EQ(decoded.toString(), c.text);
        // The row with an authority in hexadecimal is checked for decoding and printing only.
        if (std::string(c.text).find("0x") == std::string::npos) {
            EXPECT_EQ(dir::Sid::parse(c.text), decoded);
            EXPECT_EQ(dir::Sid::parse(c.text).encode(), bin);
        }
    }
    EXPECT_EQ(dir::EveryoneSid().toString(), "S-1-1-0");
    EXPECT_EQ(dir::AuthenticatedUsersSid().toString(), "S-1-5-11");
    // The limits are one step past the field sizes: 4294967296 no longer fits 32 bits, and
    // revision 256 no longer fits a byte.
    for (const char* bad : {"", "S-", "S-1", "X-1-5", "S-1-5-", "S-1--5", "S-1-5-4294967296", "S-256-5"})
        EXPECT_EQ(errorNumberOf([&] { dir::Sid::parse(bad); }), dir::E_ADS_BAD_PARAMETER) << bad;
    // The count byte promises two sub-authorities, so 16 bytes are needed, but only 12 are there.
    EXPECT_EQ(errorNumberOf([] {
                  dir::Sid::decode(bytes({1, 2, 0, 0, 0, 0, 0, 5, 21, 0, 0, 0}));
              }),
              dir::E_ADS_BAD_PARAMETER);  // second sub-authority missing
}

// The first three groups are stored little-endian and the last two as written: bf967aba becomes ba
// 7a 96 bf, while a285 stays a2 85.
TEST(Guid, MemoryOrder) {
    EXPECT_EQ(dir::ParseGuid("{bf967aba-0de6-11d0-a285-00aa003049e2}"),
              (dir::Guid{0xba, 0x7a, 0x96, 0xbf, 0xe6, 0x0d, 0xd0, 0x11, 0xa2, 0x85, 0x00, 0xaa, 0x00, 0x30,
                         0x49, 0xe2}));
    EXPECT_EQ(dir::ParseGuid("bf967aba-0de6-11d0-a285-00aa003049e2"),
              dir::ParseGuid("{BF967ABA-0DE6-11D0-A285-00AA003049E2}"));
    // The third text has 36 characters, as many as a GUID with hyphens, so a check of the length
    // alone would let it through.
    for (const char* bad : {"", "{bf967aba-0de6-11d0-a285-00aa003049e}",
                            "bf967aba0de611d0a28500aa003049e2xxxx", "{bf967aba-0de6-11d0-a285-00aa003049eg}"})
        EXPECT_EQ(errorNumberOf([&] { dir::ParseGuid(bad); }), dir::E_ADS_BAD_PARAMETER) << bad;
}

// Owner BUILTIN\Administrators; an inheritable read entry for Everyone and the lock entry (every
// right denied, object entry without types) for a domain account.
const std::vector<int> kDescriptor = {1, 0, 0x04, 0x80, 0x58, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 20, 0, 0, 0,
                                      // DACL
                                      4, 0, 0x44, 0, 2, 0, 0, 0, 0, 2, 0x14, 0, 0x94, 0, 2, 0, 1, 1, 0, 0, 0,
                                      0, 0, 1, 0, 0, 0, 0, 6, 0, 0x28, 0, 0xFF, 0x01, 0x1F, 0, 0, 0, 0, 0, 1,
                                      5, 0, 0, 0, 0, 0, 5, 21, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0,
                                      0x51, 4, 0, 0,
                                      // owner
                                      1, 2, 0, 0, 0, 0, 0, 5, 0x20, 0, 0, 0, 0x20, 2, 0, 0};

// Must stay in step with kDescriptor. There the list starts at 20 and is 8 + 20 + 40 = 68 bytes
// long, which puts the owner at 88, the 0x58 in the header.
dir::SecurityDescriptor knownDescriptor() {
    dir::SecurityDescriptor sd;
    sd.control = dir::SE_SELF_RELATIVE | dir::SE_DACL_PRESENT;
    sd.owner = dir::Sid::parse("S-1-5-32-544");
    dir::Acl acl;
    acl.revision = 4;
    acl.aces.push_back(
        {dir::ACCESS_ALLOWED_ACE_TYPE, dir::CONTAINER_INHERIT_ACE, 0x20094, 0, {}, {}, dir::EveryoneSid()});
    // With object flags of 0 neither GUID is written, but the flags word itself is: 4 + 4 + 4 + 28
    // = 40 bytes, the 0x28 in the table.
    acl.aces.push_back({dir::ACCESS_DENIED_OBJECT_ACE_TYPE,
                        0,
                        dir::ADS_RIGHT_FULL_CONTROL,
                        0,
                        {},
                        {},
                        dir::Sid::parse("S-1-5-21-1-2-3-1105")});
    sd.dacl = acl;
    return sd;
}

TEST(SecurityDescriptor, KnownBinaryBothWays) {
    // Comparing whole strings also pins the order of the parts, with the list before the owner. An
    // encoder that placed them otherwise would fail here even if its output decoded well.
    EXPECT_EQ(dir::EncodeSecurityDescriptor(knownDescriptor()), bytes(kDescriptor));
    EXPECT_EQ(dir::DecodeSecurityDescriptor(bytes(kDescriptor)), knownDescriptor());
}

TEST(SecurityDescriptor, RoundTrips) {
    dir::SecurityDescriptor sd;
    sd.control = dir::SE_SELF_RELATIVE;
    sd.owner = dir::Sid::parse("S-1-5-21-7-8-9-512");
    sd.group = dir::Sid::parse("S-1-5-21-7-8-9-513");
    sd.sacl = dir::Acl{2, {{dir::SYSTEM_AUDIT_ACE_TYPE, 0xC0, 0x30000, 0, {}, {}, dir::EveryoneSid()}}};
    dir::Ace object{dir::ACCESS_ALLOWED_OBJECT_ACE_TYPE,
                    dir::INHERITED_ACE | dir::CONTAINER_INHERIT_ACE,
                    dir::ADS_RIGHT_DS_READ_PROP,
                    3,
                    dir::ParseGuid("{bf967aba-0de6-11d0-a285-00aa003049e2}"),
                    dir::ParseGuid("{4828cc14-1437-45bc-9b07-ad6f015e5f28}"),
                    dir::AuthenticatedUsersSid()};
    // Covers an entry with the second GUID alone. objectType has to be cleared, because a GUID
    // whose flag is off is not stored and would not come back equal.
    dir::Ace onlyInherited = object;
    onlyInherited.objectFlags = dir::ACE_INHERITED_OBJECT_TYPE_PRESENT;
    onlyInherited.objectType = {};
    sd.dacl = dir::Acl{4, {object, onlyInherited}};
    const std::string bin = dir::EncodeSecurityDescriptor(sd);
    dir::SecurityDescriptor back = dir::DecodeSecurityDescriptor(bin);
    // The encoder sets the two present bits from the lists it finds, so the expected value gains
    // them only after encoding.
    sd.control |= dir::SE_DACL_PRESENT | dir::SE_SACL_PRESENT;
    EXPECT_EQ(back, sd);

    dir::SecurityDescriptor none;  // no lists at all: nothing is present
    EXPECT_EQ(dir::EncodeSecurityDescriptor(none),
              bytes({1, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(dir::DecodeSecurityDescriptor(dir::EncodeSecurityDescriptor(none)), none);
}

TEST(SecurityDescriptor, MalformedDataIsRefused) {
    const std::string good = bytes(kDescriptor);
    // Each call damages one byte of a fresh copy. The list starts at 20, so 22 is its size, 28 the
    // type of its first entry and 30 that entry's size.
    auto with = [&](std::size_t at, int value) {
        std::string s = good;
        s[at] = static_cast<char>(value);
        return s;
    };
    const std::string cases[] = {
        good.substr(0, 19),  // shorter than the header
        good.substr(0, 60),  // list cut off
        with(0, 2),          // descriptor revision
        with(3, 0x00),       // not self-relative
        with(22, 0xFF),      // list longer than the data
        with(30, 0xFF),      // entry longer than its list
        with(4, 0xF0),       // owner beyond the end
        with(28, 4),         // compound entry type
    };
    for (const auto& c : cases)
        EXPECT_EQ(errorNumberOf([&] { dir::DecodeSecurityDescriptor(c); }), dir::E_ADS_BAD_PARAMETER);
}

TEST(SecurityDescriptor, InsertKeepsDenyFirstAndAddsNoDuplicate) {
    // The rid has no meaning beyond naming the entry, so that the final order can be read back
    // from the second sub-authority.
    const auto ace = [](std::uint8_t type, std::uint8_t flags, std::uint32_t rid) {
        return dir::Ace{type, flags, 1, 0, {}, {}, dir::Sid{1, 5, {21, rid}}};
    };
    dir::Acl acl{4,
                 {ace(dir::ACCESS_DENIED_ACE_TYPE, 0, 1), ace(dir::ACCESS_ALLOWED_ACE_TYPE, 0, 2),
                  ace(dir::ACCESS_ALLOWED_ACE_TYPE, dir::INHERITED_ACE, 3)}};
    ASSERT_TRUE(dir::InsertAce(acl, ace(dir::ACCESS_DENIED_OBJECT_ACE_TYPE, 0, 4)));
    ASSERT_TRUE(dir::InsertAce(acl, ace(dir::ACCESS_ALLOWED_OBJECT_ACE_TYPE, 0, 5)));
    // An inherited entry goes to the very end, even a denying one behind an inherited allow.
    // Deny-first is kept among the explicit entries only: 1, 4, then 2, 5, then the inherited 3,
    // 6.
    ASSERT_TRUE(dir::InsertAce(acl, ace(dir::ACCESS_DENIED_ACE_TYPE, dir::INHERITED_ACE, 6)));
    EXPECT_FALSE(dir::InsertAce(acl, ace(dir::ACCESS_DENIED_OBJECT_ACE_TYPE, 0, 4)));
    std::vector<std::uint32_t> order;
    for (const auto& a : acl.aces) order.push_back(a.trustee.subAuthorities[1]);
    EXPECT_EQ(order, (std::vector<std::uint32_t>{1, 4, 2, 5, 3, 6}));

    dir::Acl empty;
    ASSERT_TRUE(dir::InsertAce(empty, ace(dir::ACCESS_DENIED_OBJECT_ACE_TYPE, 0, 7)));
    EXPECT_EQ(empty.aces.size(), 1u);
}

}  // namespace
