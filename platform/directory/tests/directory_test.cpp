// The directory layer against a private slapd.
#include <gtest/gtest.h>

#include "tests/support/test_support.h"
#include <arpa/inet.h>
#include <netdb.h>
#include <unistd.h>

#include <ldap.h>

#include <algorithm>
#include <functional>
#include <set>

#include "platform/directory/directory.h"
#include "platform/directory/internal.h"
#include "tests/slapd/slapd_server.h"

namespace dir = platform::directory;
using ravelin::test::SlapdServer;

namespace {

// The text that callers compare after the 23-character prefix of an error description. The
// trailing space belongs to it, and the comparisons in this file are exact.
const std::string kExists = "Das Objekt ist bereits vorhanden. ";

using ravelin::test::errorNumberOf;

// ---- pure pieces -------------------------------------------------------------------------------

TEST(AdsPath, Parses) {
    struct Case {
        const char* path;
        const char* server;
        const char* dn;
        bool rootDse;
    } cases[] = {
        {"LDAP://RootDSE", "", "", true},
        {"LDAP://rootDSE", "", "", true},
        {"LDAP://localhost/RootDSE", "localhost", "", true},
        {"LDAP://CN=a,OU=b,DC=x", "", "CN=a,OU=b,DC=x", false},
        {"LDAP://10.0.0.1/CN=a,DC=x", "10.0.0.1", "CN=a,DC=x", false},
        {"LDAP://host:636/cn=a,dc=x", "host:636", "cn=a,dc=x", false},
        {"ldap://CN=a/b,DC=x", "", "CN=a/b,DC=x", false},
        {"LDAP://srv/CN=a\\/b,DC=x", "srv", "CN=a/b,DC=x", false},
        {"LDAP://CN=a\\,b,DC=x", "", "CN=a\\,b,DC=x", false},
        {"LDAP://srv", "srv", "", false},
        {"LDAP:", "", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const dir::AdsPath p = dir::ParseAdsPath(c.path);
        EXPECT_EQ(p.server, c.server);
        EXPECT_EQ(p.dn, c.dn);
        EXPECT_EQ(p.rootDse, c.rootDse);
    }
    // Malformed paths must throw rather than yield a half-filled result: an empty string, another
    // scheme, a single slash, an empty server part and a bare DN. The bare `LDAP:` in the table
    // above is accepted, so an empty remainder alone is no error.
    for (const char* bad : {"", "GC://x", "LDAP:/x", "LDAP:///CN=a", "CN=a,DC=x"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(errorNumberOf([&] { dir::ParseAdsPath(bad); }), dir::E_ADS_BAD_PATHNAME);
    }
}

TEST(AdsPath, ServerTakesSchemeAndPortOfTheConfiguredUri) {
    using dir::detail::uriForServer;
    EXPECT_EQ(uriForServer("ldap://127.0.0.1:3890/", "localhost"), "ldap://localhost:3890/");
    EXPECT_EQ(uriForServer("ldaps://dc1.example.test:636/", "10.1.1.1"), "ldaps://10.1.1.1:636/");
    // A port given in the path wins over the configured one: 1389 replaces 3890 and the scheme
    // stays.
    EXPECT_EQ(uriForServer("ldap://127.0.0.1:3890/", "other:1389"), "ldap://other:1389/");
    EXPECT_EQ(uriForServer("ldap://127.0.0.1:3890/", ""), "ldap://127.0.0.1:3890/");
    // An ldapi URI names a local socket, which has no host to replace, so the server of the path
    // is ignored.
    EXPECT_EQ(uriForServer("ldapi://%2Frun%2Fslapd%2Fldapi/", "x"), "ldapi://%2Frun%2Fslapd%2Fldapi/");
}

// Plain ldap counts as protected when its host is the loopback, while ldaps and ldapi count for
// any host. The check works on the URI text alone; the host name test further down covers a name
// that turns out to be loopback once connected.
TEST(Transport, PasswordsOnlyOverProtectedTransports) {
    using dir::detail::protectedTransport;
    EXPECT_TRUE(protectedTransport("ldap://127.0.0.1:389/"));
    EXPECT_TRUE(protectedTransport("ldap://localhost/"));
    EXPECT_TRUE(protectedTransport("ldap://[::1]:389/"));
    EXPECT_TRUE(protectedTransport("ldaps://dc.example.test/"));
    EXPECT_TRUE(protectedTransport("ldapi://%2Frun%2Fldapi/"));
    EXPECT_FALSE(protectedTransport("ldap://dc.example.test/"));
    EXPECT_FALSE(protectedTransport("ldap://10.0.0.5/"));
    EXPECT_TRUE(protectedTransport("ldap://127.0.0.1/ ldaps://dc.example.test/"));
    // A space-separated list is as good as its weakest entry, since libldap may connect to any URI
    // in it. One remote plain ldap entry makes the whole list unprotected, although the first
    // entry is loopback.
    EXPECT_FALSE(protectedTransport("ldap://127.0.0.1/ ldap://dc.example.test/"));
}

// One table of hostile names: each must name exactly one object and match itself only.
const char* const kHostile[] = {"Meier, Hans", "a+b", "x=y", "back\\slash", "star*", "(paren)",
                                "semi;colon", "<angle>", "quote\"d", " lead", "trail ", "#hash",
                                "Müller Straße"};

// DN values and filter values have different escape rules, so the two functions can't stand in for
// each other: a DN takes a backslash before the character, a filter takes a backslash and two hex
// digits.
TEST(Escaping, DnAndFilterValues) {
    EXPECT_EQ(dir::EscapeDnValue("Meier, Hans"), "Meier\\, Hans");
    EXPECT_EQ(dir::EscapeDnValue("a+b=c"), "a\\+b\\=c");
    EXPECT_EQ(dir::EscapeDnValue("back\\slash"), "back\\\\slash");
    // Spaces need an escape just at the two ends of a DN value; the inner space of `Meier, Hans`
    // above stays as it is.
    EXPECT_EQ(dir::EscapeDnValue(" x "), "\\ x\\ ");
    // A hash is special to a DN in first position alone, so the second one is left unescaped.
    EXPECT_EQ(dir::EscapeDnValue("#x#"), "\\#x#");
    EXPECT_EQ(dir::EscapeDnValue("plain"), "plain");
    EXPECT_EQ(dir::EscapeFilterValue("a*(b)\\"), "a\\2a\\28b\\29\\5c");
    // The explicit length 3 keeps the zero byte inside the string; built from the literal alone,
    // the value would end after `n`.
    EXPECT_EQ(dir::EscapeFilterValue(std::string("n\0l", 3)), "n\\00l");
    EXPECT_EQ(dir::EscapeFilterValue("Müller"), "Müller");
}

// The arguments are LDAP result codes: 68 for an entry that already exists, 32 for a missing one,
// and -1 is libldap's own code for an unreachable server.
TEST(Errors, ExistingObjectReadsAsTheAgentCompares) {
    const platform::Error e = dir::detail::ldapError(68);
    EXPECT_EQ(e.number(), dir::E_OBJECT_EXISTS);
    // Guards the `substr(23)` below, which would throw on a shorter text. 23 is the length of
    // `Automatisierungsfehler ` with its space, the prefix ahead of the compared sentence.
    ASSERT_GT(e.description().size(), 23u);
    EXPECT_EQ(e.description().substr(23), kExists);
    EXPECT_EQ(dir::detail::ldapError(32).number(), dir::E_NO_SUCH_OBJECT);
    EXPECT_EQ(dir::detail::ldapError(-1).number(), dir::E_SERVER_DOWN);
}

// ---- against slapd -----------------------------------------------------------------------------

class DirectoryTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so a test starts with its own server and
    // can't see entries that another test left behind. Derived fixtures pass their options through
    // here, before the server is started.
    explicit DirectoryTest(SlapdServer::Options o = {}) : server_(std::move(o)) {}
    void SetUp() override {
        // A skip in `SetUp` keeps the test body from running, so the bodies may use `session_`
        // without a null check. The session comes after the start because its settings are read
        // from the server.
        if (!server_.start()) GTEST_SKIP() << server_.reason();
        session_ = std::make_unique<dir::Session>(settings());
    }
    dir::Settings settings() const { return dir::Settings{server_.uri(), server_.bindDn(), server_.password()}; }
    std::string base() const { return server_.suffix(); }
    // A fresh organizational unit below the root.
    dir::Object unit(const std::string& name) {
        // The new unit is saved and then bound again by its full path, so callers get an object
        // that was read from the server rather than the one used to create it. The name is escaped
        // the same way in both places; otherwise a name with a comma would be created and looked
        // up under different DNs.
        dir::Object root = session_->GetObject("LDAP://" + base());
        dir::Object ou = root.Create("organizationalUnit", "ou=" + dir::EscapeDnValue(name));
        ou.SetInfo();
        return session_->GetObject("LDAP://OU=" + dir::EscapeDnValue(name) + "," + base());
    }

    // Declared before `session_` and therefore destroyed after it, so the session is gone before
    // its server is.
    SlapdServer server_;
    std::unique_ptr<dir::Session> session_;
};

// Starts the server with an organisation and a mailbox server. The expected names in the tests
// below, such as `Postfachspeicher (KWMTEST)`, depend on these two strings.
class OrganisationTest : public DirectoryTest {
protected:
    OrganisationTest() : DirectoryTest(SlapdServer::Options{"Erste Organisation", "KWMTEST", {}}) {}
};

TEST_F(DirectoryTest, RootDseNamesTheNamingContexts) {
    dir::Object root = session_->GetObject("LDAP://RootDSE");
    EXPECT_EQ(root.Get("defaultNamingContext"), "DC=example,DC=test");
    // Attribute names are matched without regard to case, on the root entry as on ordinary ones.
    EXPECT_EQ(root.Get("defaultnamingcontext"), "DC=example,DC=test");
    EXPECT_EQ(root.Get("configurationNamingContext"), "CN=Configuration,DC=example,DC=test");
    EXPECT_EQ(root.Get("RootDomainNamingContext"), "DC=example,DC=test");
    EXPECT_EQ(session_->GetObject("LDAP://rootDSE").Get("defaultNamingContext"), "DC=example,DC=test");
    EXPECT_EQ(errorNumberOf([&] { root.Get("noSuchAttribute"); }), dir::E_ADS_PROPERTY_NOT_FOUND);
}

TEST_F(DirectoryTest, SettingsComeFromTheClientEnvironment) {
    // Must come before `FromEnvironment`, which reads the uri, bind DN and password that this call
    // puts into the environment.
    server_.exportEnvironment();
    const dir::Settings s = dir::Settings::FromEnvironment();
    EXPECT_EQ(s.uri, server_.uri());
    EXPECT_EQ(s.bindDn, server_.bindDn());
    EXPECT_EQ(s.password, server_.password());
    // the process-wide session is configured the same way
    dir::Session::ResetDefault();
    EXPECT_EQ(dir::GetObject("LDAP://RootDSE").Get("defaultNamingContext"), base());
    // The default session belongs to the process, not to the fixture. Without this reset a later
    // test could be handed a session configured for this test's server.
    dir::Session::ResetDefault();
}

TEST_F(DirectoryTest, WrongPasswordIsALogonFailure) {
    dir::Settings s = settings();
    s.password = "wrong";
    dir::Session bad(s);
    // The session is built outside the lambda, so a wrong password must not show at construction
    // but at the first request, which is where the bind takes place.
    EXPECT_EQ(errorNumberOf([&] { bad.GetObject("LDAP://RootDSE"); }), dir::E_LOGON_FAILURE);
}

TEST_F(DirectoryTest, BindingAMissingObjectFails) {
    EXPECT_EQ(errorNumberOf([&] { session_->GetObject("LDAP://CN=nobody,OU=none," + base()); }), dir::E_NO_SUCH_OBJECT);
    // a server named in the path is reached with the configured port
    const std::string viaServer = "LDAP://localhost/CN=Users," + base();
    EXPECT_EQ(session_->GetObject(viaServer).Get("cn"), "Users");
    // The object keeps the path it was opened with, server included, so paths derived from it lead
    // to the same server.
    EXPECT_EQ(session_->GetObject(viaServer).ADsPath(), viaServer);
}

TEST_F(DirectoryTest, HostNameOfThisMachineCountsAsLoopback) {
    char host[256] = {};
    // One byte less than the buffer, which is zeroed: the name stays terminated even if the call
    // cuts it short.
    gethostname(host, sizeof host - 1);
    addrinfo hints{};
    // Limits the answer to IPv4, which the cast to `sockaddr_in` below relies on.
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found) GTEST_SKIP() << "host name does not resolve";
    // `s_addr` is in network byte order; after `ntohl` the value 0x7F000001 is 127.0.0.1. Only the
    // first address found is looked at. Many machines resolve their own name to another address,
    // and the test is then skipped.
    const bool local = ntohl(reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr) == 0x7F000001;
    freeaddrinfo(found);
    if (!local) GTEST_SKIP() << host << " is not 127.0.0.1 here";
    // not loopback by its name, but by the connection: the password may go without TLS
    EXPECT_FALSE(dir::detail::protectedTransport(dir::detail::uriForServer(server_.uri(), host)));
    EXPECT_EQ(session_->GetObject("LDAP://" + std::string(host) + "/CN=Users," + base()).Get("cn"), "Users");
}

TEST_F(DirectoryTest, CreateThenExistsWithTheComparedDescription) {
    dir::Object root = session_->GetObject("LDAP://" + base());
    dir::Object ou = root.Create("organizationalUnit", "ou=kunde.de");
    ou.Put("Description", "Kunde");
    ou.SetInfo();
    // `Create` stands outside the `try` because it must not fail for a name that is taken; the
    // conflict is reported by `SetInfo`, which sends the entry.
    dir::Object again = root.Create("organizationalUnit", "ou=kunde.de");
    try {
        again.SetInfo();
        FAIL() << "second create succeeded";
    } catch (const platform::Error& e) {
        EXPECT_EQ(e.number(), dir::E_OBJECT_EXISTS);
        EXPECT_EQ(e.description().substr(23), kExists);
    }
    dir::Object opened = root.GetObject("organizationalUnit", "ou=kunde.de");
    EXPECT_EQ(opened.Get("description"), "Kunde");
    EXPECT_EQ(opened.Name(), "ou=kunde.de");
    EXPECT_EQ(opened.Parent(), "LDAP://" + base());
    // The test never put this attribute, yet it reads back as the class name. For a user it reads
    // as `person`, as the next test shows.
    EXPECT_EQ(opened.Get("objectCategory"), "organizationalUnit");
}

TEST_F(DirectoryTest, PutAndPutExFollowTheSchema) {
    dir::Object ou = unit("attr.de");
    dir::Object u = ou.Create("User", "cn=Hans Muster");
    u.Put("GivenName", "Hans");
    u.Put("Sn", "Muster");
    // Numbers are put as integers and read back as text, here `"5"`.
    u.Put("msExchOmaAdminWirelessEnable", 5);
    // Booleans are brought into LDAP's spelling: `True` goes in and `TRUE` comes back.
    u.Put("deliverAndRedirect", "True");
    u.SetInfo();
    u.Put("userAccountControl", 65536LL);
    u.PutEx(dir::ADS_PROPERTY_UPDATE, "proxyAddresses", {"SMTP:a@x.de", "smtp:b@x.de"});
    // Two pending changes of one attribute must add up within a single `SetInfo`. The update sets
    // a and b, the append adds c, and the read below expects a, b, c in this order. If the later
    // put replaced the earlier one, only c would be left.
    u.PutEx(dir::ADS_PROPERTY_APPEND, "proxyAddresses", {"smtp:c@x.de"});
    u.SetInfo();

    dir::Object r = session_->GetObject("LDAP://CN=Hans Muster,OU=attr.de," + base());
    EXPECT_EQ(r.Get("givenname"), "Hans");
    EXPECT_EQ(r.Get("MSEXCHOMAADMINWIRELESSENABLE"), "5");
    EXPECT_EQ(r.Get("userAccountControl"), "65536");
    EXPECT_EQ(r.Get("deliverAndRedirect"), "TRUE");
    EXPECT_EQ(r.Get("objectCategory"), "person");
    EXPECT_EQ(r.GetEx("proxyAddresses"), (dir::Values{"SMTP:a@x.de", "smtp:b@x.de", "smtp:c@x.de"}));

    r.PutEx(dir::ADS_PROPERTY_DELETE, "proxyAddresses", {"smtp:b@x.de"});
    r.SetInfo();
    // Read from the same object without binding again, so `r` must not go on answering with the
    // three values it held before the save.
    EXPECT_EQ(r.GetEx("proxyAddresses"), (dir::Values{"SMTP:a@x.de", "smtp:c@x.de"}));
    // appending a value that is there already fails, as adding a member twice does
    r.PutEx(dir::ADS_PROPERTY_APPEND, "proxyAddresses", {"smtp:c@x.de"});
    EXPECT_NE(errorNumberOf([&] { r.SetInfo(); }), 0);
    // Starts again from the server's state after the refused save, so the clears below meet the
    // two stored values and not a leftover of the failed append.
    r.GetInfo();
    r.PutEx(dir::ADS_PROPERTY_CLEAR, "proxyAddresses", {});
    r.PutEx(dir::ADS_PROPERTY_CLEAR, "altRecipient", {});  // absent already: no error
    r.SetInfo();
    EXPECT_EQ(errorNumberOf([&] { r.Get("proxyAddresses"); }), dir::E_ADS_PROPERTY_NOT_FOUND);

    // The schema is checked in `Put` itself, before anything is saved. An unknown attribute and
    // two values for a single-valued attribute give the same error number.
    EXPECT_EQ(errorNumberOf([&] { r.Put("noSuchAttributeAnywhere", "x"); }), dir::E_ADS_CANT_CONVERT_DATATYPE);
    EXPECT_EQ(errorNumberOf([&] { r.Put("mailNickname", dir::Values{"a", "b"}); }), dir::E_ADS_CANT_CONVERT_DATATYPE);
}

TEST_F(DirectoryTest, DeleteObjectTakesTheSubtree) {
    dir::Object ou = unit("weg.de");
    dir::Object inner = ou.Create("organizationalUnit", "ou=inner");
    inner.SetInfo();
    ou.Create("user", "cn=eins").SetInfo();
    // Places an entry two levels below the unit, so a delete that handled direct children alone
    // would not get through.
    session_->GetObject("LDAP://OU=inner,OU=weg.de," + base()).Create("contact", "cn=zwei").SetInfo();

    session_->GetObject("LDAP://OU=weg.de," + base()).DeleteObject(0);
    // Looks for the unit itself, a direct child and a grandchild, since an entry left behind at
    // any depth would be a failed subtree delete.
    for (const std::string rdn : {"OU=weg.de,", "CN=eins,OU=weg.de,", "CN=zwei,OU=inner,OU=weg.de,"}) {
        EXPECT_EQ(errorNumberOf([&] { session_->GetObject("LDAP://" + rdn + base()); }), dir::E_NO_SUCH_OBJECT) << rdn;
    }
    dir::Object root = session_->GetObject("LDAP://" + base());
    EXPECT_EQ(errorNumberOf([&] { root.Delete("organizationalUnit", "ou=weg.de"); }), dir::E_NO_SUCH_OBJECT);
}

// A server that, like Active Directory, cuts an unpaged answer short: every search of the layer
// still gets every entry, and a subtree delete finds every entry to remove.
class PagedTest : public DirectoryTest {
protected:
    // The server's size limit for this fixture. It must stay small enough for the unpaged search
    // below to exceed it.
    static constexpr int kLimit = 50;
    PagedTest() : DirectoryTest(SlapdServer::Options{.organisation = "", .server = "", .ldif = {}, .sizeLimit = kLimit}) {}
};

TEST_F(PagedTest, SearchesGatherEveryPage) {
    dir::Object ou = unit("viele.de");
    // More than the page size, so the query needs a second page, and more than the server's limit,
    // so an unpaged search is cut off.
    const int n = dir::detail::kPageSize + kLimit;  // more than one page
    for (int i = 0; i < n; ++i) {
        auto u = ou.Create("user", "cn=u" + std::to_string(i));
        u.Put("sAMAccountName", "u" + std::to_string(i));
        u.SetInfo();
    }
    const std::string ouDn = "OU=viele.de," + base();
    // the server really refuses the unpaged form
    long opened = 0;
    // Goes round the session's own search, which pages, to prove that the limit is in force.
    // Without this check the test would pass just as well against a server that has no limit.
    dir::detail::Connection raw(server_.uri(), server_.bindDn(), server_.password(), &opened);
    dir::detail::SearchResult res;
    // No controls are passed, so there is no paging, and the size limit argument 0 asks for no
    // limit on the client's side. The error can therefore come from the server's limit alone.
    EXPECT_EQ(raw.run(dir::Traffic::Search, [&](LDAP* ld) {
        return ldap_search_ext_s(ld, ouDn.c_str(), LDAP_SCOPE_SUBTREE, "(objectClass=user)", nullptr, 0, nullptr,
                                 nullptr, nullptr, 0, &res.msg);
    }), LDAP_SIZELIMIT_EXCEEDED);

    const auto rs = session_->Query("<LDAP://" + ouDn + ">;(objectClass=user);sAMAccountName,ADsPath;subtree");
    std::set<std::string> names;
    // Collected in a set because the row count alone can mislead: an entry delivered twice at a
    // page border and another one lost would still add up to `n`. With both sizes equal to `n`, no
    // name is missing or doubled.
    for (std::size_t i = 0; i < rs.rows.size(); ++i) names.insert(rs.value(i, "sAMAccountName"));
    EXPECT_EQ(rs.rows.size(), static_cast<std::size_t>(n));
    EXPECT_EQ(names.size(), static_cast<std::size_t>(n));
    EXPECT_EQ(session_->Query("<LDAP://" + ouDn + ">;(sAMAccountName=u7);ADsPath;subtree").value(0, "ADsPath"),
              "LDAP://CN=u7," + ouDn);

    // LDAP deletes leaf entries only, so the unit can't go before its children. A delete that
    // gathered just the first page would be refused at the unit itself.
    session_->GetObject("LDAP://" + ouDn).DeleteObject(0);
    EXPECT_EQ(errorNumberOf([&] { session_->GetObject("LDAP://" + ouDn); }), dir::E_NO_SUCH_OBJECT);
}

TEST_F(DirectoryTest, HostileNamesNameExactlyOneObject) {
    // The parent's name is hostile too, with a comma, brackets and a star, so the escapes must
    // also hold in the middle of a DN.
    dir::Object ou = unit("böse, (x)*");
    const std::string ouDn = "OU=" + dir::EscapeDnValue("böse, (x)*") + "," + base();
    ou.Create("contact", "cn=starX").SetInfo();  // what an unescaped "star*" would match too
    for (const std::string name : kHostile) {
        SCOPED_TRACE(name);
        dir::Object c = ou.Create("contact", "cn=" + dir::EscapeDnValue(name));
        // The attribute takes the raw name. Escapes belong to DNs and filters; in a value they
        // would be stored as part of the text.
        c.Put("displayName", name);
        c.SetInfo();
        dir::Object back = session_->GetObject("LDAP://CN=" + dir::EscapeDnValue(name) + "," + ouDn);
        EXPECT_EQ(back.Get("cn"), name);
        EXPECT_EQ(back.Get("displayName"), name);
        // For `star*` the filter becomes `(cn=star\2a)`, which matches that name literally.
        // Unescaped, the star would be a wildcard and `starX` would give a second row.
        const dir::RecordSet rs = session_->Query("<LDAP://" + ouDn + ">;(cn=" + dir::EscapeFilterValue(name) +
                                                  ");cn,ADsPath;onelevel");
        ASSERT_EQ(rs.rows.size(), 1u);
        EXPECT_EQ(rs.value(0, "cn"), name);
        // The path returned by a query must bind as it stands, so the layer has to hand out names
        // that are already escaped. The column is asked for in another case than in the query,
        // which must make no difference.
        EXPECT_EQ(session_->GetObject(rs.value(0, "adspath")).Get("cn"), name);
    }
}

TEST_F(DirectoryTest, OneConnectionIsReused) {
    for (int i = 0; i < 5; ++i) {
        session_->GetObject("LDAP://RootDSE").Get("defaultNamingContext");
        session_->GetObject("LDAP://CN=Users," + base());
        session_->Query("<LDAP://" + base() + ">;(objectClass=user);cn;subtree");
    }
    // Fifteen requests of three kinds, the root entry included, share the connection opened by the
    // first one.
    EXPECT_EQ(session_->connectionsOpened(), 1);
}

// Requests of each kind a step sends.
struct Sent {
    // Differences between two readings of the counters, not totals.
    long searches, modifies;
};
template <class Step>
Sent sentBy(Step&& step) {
    // A copy, so the starting values can't move along with the counters while the step runs. The
    // counters are not asked from a particular session, so a step should contain just the requests
    // it means to count.
    const dir::Traffic before = dir::traffic();
    step();
    const dir::Traffic& after = dir::traffic();
    return {after.count[dir::Traffic::Search] - before.count[dir::Traffic::Search],
            after.count[dir::Traffic::Modify] - before.count[dir::Traffic::Modify]};
}

TEST_F(DirectoryTest, RootEntryIsReadOncePerConnection) {
    // Reads the root entry once ahead of the count, so the step below can show that both spellings
    // of the path are answered without a search.
    session_->GetObject("LDAP://RootDSE");
    const Sent again = sentBy([&] {
        EXPECT_EQ(session_->GetObject("LDAP://RootDSE").Get("defaultNamingContext"), base());
        EXPECT_EQ(session_->GetObject("LDAP://rootDSE").Get("configurationNamingContext"), "CN=Configuration," + base());
    });
    EXPECT_EQ(again.searches, 0);
    server_.restart();
    // Takes the reconnect out of the count below. The one search expected there is then the root
    // entry being read again for the new connection, since what was kept from the old one no
    // longer applies.
    session_->GetObject("LDAP://CN=Users," + base());  // finds the connection lost and opens a new one
    EXPECT_EQ(sentBy([&] { session_->GetObject("LDAP://RootDSE"); }).searches, 1);
}

TEST_F(DirectoryTest, WritesOfAnEntryDoNotReadItAgain) {
    dir::Object ou = unit("schreiben");
    // The session is a temporary and ends with this statement, yet `other` is used further down,
    // so an object must keep alive what it needs for its requests.
    dir::Object other = dir::Session(settings()).GetObject(ou.ADsPath());  // another client
    const Sent writes = sentBy([&] {
        ou.Put("description", "eins");
        ou.SetInfo();
        ou.Put("l", "Bern");
        ou.SetInfo();
        // The append goes out as an addition without reading the present values first. This is
        // also why the value another client appends below is joined to this one and not lost.
        ou.PutEx(dir::ADS_PROPERTY_APPEND, "telephoneNumber", {"1"});
        ou.SetInfo();
        EXPECT_EQ(ou.Get("description"), "eins");  // what was put is known
    });
    EXPECT_EQ(writes.searches, 0);
    // One modify for each of the three `SetInfo` calls. A search here would mean that an object
    // reads itself again after a save, doubling the requests of a long run of writes.
    EXPECT_EQ(writes.modifies, 3);
    // what was not put is read from the server as it is now
    other.Put("st", "BE");
    other.PutEx(dir::ADS_PROPERTY_APPEND, "telephoneNumber", {"2"});
    other.SetInfo();
    const Sent reads = sentBy([&] {
        // `st` was never put through `ou`, so this `Get` has to ask the server. The one read also
        // answers the two lookups after it, which keeps the count at 1.
        EXPECT_EQ(ou.Get("st"), "BE");
        auto phones = ou.GetEx("telephoneNumber");
        // LDAP gives no order for the values of an attribute, so they are sorted before the
        // comparison.
        std::sort(phones.begin(), phones.end());
        EXPECT_EQ(phones, (dir::Values{"1", "2"}));
        EXPECT_EQ(ou.Get("l"), "Bern");
    });
    EXPECT_EQ(reads.searches, 1);
    // a put not yet saved stays what Get answers when such a read comes between
    ou.Put("description", "zwei");
    // After this save the values read earlier count as out of date. The next `Get` of `st`
    // therefore fetches `VD`, not the `BE` already seen.
    ou.SetInfo();
    ou.Put("l", "Genf");
    other.Put("st", "VD");
    other.SetInfo();
    EXPECT_EQ(ou.Get("st"), "VD");
    // The read just made brought `Bern` from the server. The unsaved put must win over it, and it
    // must still be pending so that the `SetInfo` below sends it.
    EXPECT_EQ(ou.Get("l"), "Genf");
    ou.SetInfo();
    EXPECT_EQ(session_->GetObject(ou.ADsPath()).Get("l"), "Genf");
}

TEST_F(DirectoryTest, ReconnectsAfterAServerRestart) {
    // Bound before the server stops and used again after the restart: an object must not be tied
    // to the connection it was opened on.
    dir::Object users = session_->GetObject("LDAP://CN=Users," + base());
    EXPECT_EQ(session_->connectionsOpened(), 1);
    server_.stop();
    // The failed attempt also counts as an opened connection, which is why the total at the end is
    // 3 and not 2.
    EXPECT_EQ(errorNumberOf([&] { session_->GetObject("LDAP://RootDSE"); }), dir::E_SERVER_DOWN);
    server_.restart();
    // the next operation opens the connection again, without an error
    EXPECT_EQ(session_->GetObject("LDAP://RootDSE").Get("defaultNamingContext"), base());
    dir::Object c = users.Create("contact", "cn=after restart");
    c.SetInfo();
    EXPECT_EQ(session_->GetObject("LDAP://CN=after restart,CN=Users," + base()).Get("cn"), "after restart");
    EXPECT_EQ(session_->connectionsOpened(), 3);  // first, failed attempt while down, after restart
}

TEST_F(DirectoryTest, PasswordAndDisabledFlag) {
    dir::Object ou = unit("pw.de");
    dir::Object u = ou.Create("user", "cn=Erika");
    u.SetInfo();
    u.Put("sAMAccountName", "erika");
    u.SetInfo();
    u.SetPassword("Geheim123!");
    // A new account is enabled on this server. Active Directory creates it disabled, as the Samba
    // test shows, so code that needs either state must set it.
    EXPECT_FALSE(u.AccountDisabled());
    u.AccountDisabled(true);
    // The flag is visible on the object at once, before `SetInfo` has sent it.
    EXPECT_TRUE(u.AccountDisabled());
    u.SetInfo();
    dir::Object r = session_->GetObject("LDAP://CN=Erika,OU=pw.de," + base());
    // 514 is 512 for a normal account plus 2 for disabled. This server just stores the flag, so
    // the disabled account can still bind below.
    EXPECT_EQ(r.Get("userAccountControl"), "514");
    EXPECT_TRUE(r.AccountDisabled());
    // the account binds with its new password, found by its account name
    EXPECT_EQ(session_->OpenDSObject("LDAP://RootDSE", "erika", "Geheim123!").Get("defaultNamingContext"), base());
    EXPECT_EQ(errorNumberOf([&] { session_->OpenDSObject("LDAP://RootDSE", "erika", "falsch"); }), dir::E_LOGON_FAILURE);
}

TEST_F(OrganisationTest, QueryFindsTheMailboxStore) {
    const std::string conf = "CN=Configuration," + base();
    const dir::RecordSet rs =
        session_->Query("<LDAP://" + conf + ">;(objectCategory=msExchPrivateMDB);name,adspath;subtree");
    ASSERT_EQ(rs.rows.size(), 1u);
    // The columns keep the order and spelling of the query, while `value` finds them in any case,
    // as the `ADsPath` lookup below does.
    EXPECT_EQ(rs.columns, (std::vector<std::string>{"name", "adspath"}));
    EXPECT_EQ(rs.value(0, "name"), "Postfachspeicher (KWMTEST)");
    const std::string path = rs.value(0, "ADsPath");
    // `rfind` with position 0 tests for a prefix: it looks at the start of the string only.
    EXPECT_EQ(path.rfind("LDAP://CN=Postfachspeicher (KWMTEST),CN=Erste Speichergruppe,", 0), 0u) << path;
    EXPECT_EQ(session_->GetObject(path).Get("cn"), "Postfachspeicher (KWMTEST)");

    const dir::RecordSet viaServer =
        session_->Query("<LDAP://localhost/" + conf + ">;(objectCategory=msExchPrivateMDB);name,adspath;subtree");
    ASSERT_EQ(viaServer.rows.size(), 1u);
    // A server named in the query's base is carried over into the returned paths, so binding one
    // of them goes to the same server.
    EXPECT_EQ(viaServer.value(0, "adspath").rfind("LDAP://localhost/CN=Postfachspeicher", 0), 0u);

    // The store lies deeper than one level below the base, so the narrower scope finds nothing. An
    // empty result is not an error.
    EXPECT_TRUE(session_->Query("<LDAP://" + base() + ">;(objectCategory=msExchPrivateMDB);name;onelevel").empty());
    // The filter lacks its closing bracket and is reported as an invalid filter. The next check
    // leaves out the angle brackets round the base, which is a fault of the query itself and has
    // its own error number.
    EXPECT_EQ(errorNumberOf([&] { session_->Query("<LDAP://" + conf + ">;(objectCategory=;name;subtree"); }),
              dir::E_ADS_INVALID_FILTER);
    EXPECT_EQ(errorNumberOf([&] { session_->Query("LDAP://" + conf + ";(cn=*);name;subtree"); }), dir::E_ADS_BAD_PARAMETER);
}

TEST_F(OrganisationTest, OpenDSObjectAsAdministrator) {
    const std::string policies =
        "LDAP://localhost/cn=Recipient Policies,cn=Erste Organisation,cn=microsoft exchange,cn=services,"
        "cn=configuration,dc=example,dc=test";
    dir::Object c = session_->OpenDSObject(policies, "Administrator", server_.password(), dir::ADS_SECURE_AUTHENTICATION);
    dir::Object p = c.Create("msExchRecipientPolicy", "cn=kunde.de");
    p.Put("purportedSearch", "(mail=*kunde.de)");
    p.Put("showInAdvancedViewOnly", true);
    p.Put("systemFlags", 1610612736LL);
    p.Put("gatewayProxy", dir::Values{"SMTP:@kunde.de", "X400:c=us;a= ;p=Erste Organisati;o=Exchange;"});
    // A binary value, passed with its length. The check below expects 16 bytes back, so nothing on
    // the way may treat it as text.
    p.Put("msExchPolicyOptionList", dir::Values{std::string("\xFC\x1C\x49\x26\x50\x9E\x57\x48\x86\x1B\x0C\xB8\xDF\x22\xB5\xD7", 16)});
    p.Put("msExchPolicyOrder", 3);
    p.SetInfo();
    dir::Object back = session_->GetObject(policies.substr(0, 17) + "cn=kunde.de," + policies.substr(17));
    EXPECT_EQ(back.GetEx("gatewayProxy").size(), 2u);
    EXPECT_EQ(back.Get("msExchPolicyOptionList").size(), 16u);
    EXPECT_EQ(back.Get("systemFlags"), "1610612736");
    // a second try fails as an existing object; wrong and unknown accounts fail to log on
    dir::Object again = c.Create("msExchRecipientPolicy", "cn=kunde.de");
    again.Put("msExchPolicyOrder", 3);
    EXPECT_EQ(errorNumberOf([&] { again.SetInfo(); }), dir::E_OBJECT_EXISTS);
    EXPECT_EQ(errorNumberOf([&] { session_->OpenDSObject(policies, "Administrator", "falsch"); }), dir::E_LOGON_FAILURE);
    EXPECT_EQ(errorNumberOf([&] { session_->OpenDSObject(policies, "Niemand", server_.password()); }), dir::E_LOGON_FAILURE);
    // The password is right, so only the name can make this fail. The star must be taken literally
    // when the account is looked up; as a wildcard it would find the administrator and the logon
    // would succeed.
    EXPECT_EQ(errorNumberOf([&] { session_->OpenDSObject(policies, "Admin*", server_.password()); }), dir::E_LOGON_FAILURE);
}

TEST_F(OrganisationTest, OrganisationProbeBindsByName) {
    const std::string services = "CN=Microsoft Exchange,CN=Services,CN=Configuration," + base();
    EXPECT_EQ(session_->GetObject("LDAP://CN=Erste Organisation," + services).Get("cn"), "Erste Organisation");
    // A missing organisation must come back as this particular error, so that a caller trying
    // several names can tell a wrong name from a failed connection.
    EXPECT_EQ(errorNumberOf([&] { session_->GetObject("LDAP://CN=First Organization," + services); }), dir::E_NO_SUCH_OBJECT);
    dir::Object exchange = session_->GetObject("LDAP://" + services);
    exchange.PutEx(dir::ADS_PROPERTY_APPEND, "globalAddressList", {"CN=kunde.de,CN=All Global Address Lists,CN=Address Lists Container,CN=Erste Organisation," + services});
    exchange.SetInfo();
    // One value after the append: adding to an attribute without values creates it, with no update
    // needed beforehand.
    EXPECT_EQ(session_->GetObject("LDAP://" + services).GetEx("globaladdresslist").size(), 1u);
}

}  // namespace

namespace {

// Every class and attribute the agent writes is known to the test directory's schema.
TEST_F(OrganisationTest, SchemaCarriesWhatTheAgentWrites) {
    const std::string org = "CN=Erste Organisation,CN=Microsoft Exchange,CN=Services,CN=Configuration," + base();
    const std::string lists = "CN=Address Lists Container," + org;
    // An entry to create below a container that the test server already holds. Values are lists
    // throughout, so attributes with one value and with several take the same path.
    struct Case {
        std::string container;
        const char* objectClass;
        const char* rdn;
        std::vector<std::pair<const char*, dir::Values>> attributes;
    };
    // Names are deliberately in mixed spellings, such as `Description` and `displayName`, and must
    // all be accepted. Values are compared exactly when read back, so they have to be in the
    // server's own form: a boolean is written `TRUE`, because `True` would come back changed.
    // Binary values are built with a length so that zero bytes survive.
    const std::vector<Case> cases = {
        {"CN=Users," + base(), "User", "cn=Voll Ausgestattet",
         {{"Description", {"d"}}, {"GivenName", {"Voll"}}, {"Sn", {"Ausgestattet"}}, {"displayname", {"V A"}},
          {"msExchOmaAdminWirelessEnable", {"7"}}, {"sAMAccountName", {"voll"}}, {"mail", {"v@kunde.de"}},
          {"initials", {"VA"}}, {"telephoneNumber", {"1"}}, {"wWWHomepage", {"http://x"}},
          {"physicalDeliveryOfficeName", {"o"}}, {"streetAddress", {"s"}}, {"postOfficeBox", {"p"}}, {"l", {"l"}},
          {"st", {"st"}}, {"postalCode", {"12345"}}, {"co", {"Deutschland"}}, {"userPrincipalName", {"voll@kunde.de"}},
          {"pwdLastSet", {"-1"}}, {"homePhone", {"2"}}, {"pager", {"3"}}, {"mobile", {"4"}},
          {"facsimileTelephoneNumber", {"5"}}, {"ipPhone", {"6"}}, {"Title", {"t"}}, {"department", {"d"}},
          {"company", {"c"}}, {"extensionAttribute15", {"kunde.deADR"}}, {"userAccountControl", {"65536"}},
          {"mailNickname", {"voll"}}, {"legacyExchangeDN", {"/o=Erste Organisation/cn=Recipients/cn=voll"}},
          {"homeMDB", {"CN=Postfachspeicher (KWMTEST)," + base()}}, {"msExchHomeServerName", {"/o=x/cn=KWMTEST"}},
          {"mDBUseDefaults", {"FALSE"}}, {"mDBStorageQuota", {"100"}}, {"mDBOverQuotaLimit", {"110"}},
          {"mDBOverHardQuotaLimit", {"120"}}, {"protocolSettings", {"HTTP§1§1§§§§§§", "POP3§0§1§4§DIN_66003§0§§§"}},
          {"proxyAddresses", {"SMTP:v@kunde.de", "smtp:voll@standard.de"}}, {"msExchPoliciesExcluded", {"{26491CFC-9E50-4857-861B-0CB8DF22B5D7}"}},
          {"altRecipient", {"CN=x," + base()}}, {"deliverAndRedirect", {"TRUE"}}, {"msExchUseOAB", {"CN=x," + base()}},
          {"msExchQueryBaseDN", {"OU=kunde.de," + base()}}, {"nTSecurityDescriptor", {std::string("\x01\x00\x04\x80", 4)}}}},
        {"CN=Users," + base(), "contact", "cn=Weiterleitung",
         {{"mailNickname", {"testalias"}}, {"displayName", {"Weiterleitung"}}, {"targetAddress", {"SMTP:z@extern.de"}},
          {"systemFlags", {"1610612736"}}, {"description", {"Pseudo Kontakt"}}, {"proxyAddresses", {"SMTP:z@extern.de"}}}},
        {base(), "group", "cn=kunde.de-Sicherheitsgruppe",
         {{"sAMAccountName", {"kunde.de-Sicherheitsgruppe"}}, {"member", {"CN=a,OU=b," + base()}}}},
        {base(), "organizationalUnit", "ou=kunde.de", {{"Description", {"Kunde"}}}},
        {"CN=All Address Lists," + lists, "AddressBookContainer", "cn=kunde.de",
         {{"displayName", {"kunde.de"}}, {"Instancetype", {"4"}},
          {"objectCategory", {"CN=Address-Book-Container,CN=Schema,CN=Configuration," + base()}},
          {"PurportedSearch", {"(&(mailNickname=*kunde.de)(objectClass=user))"}}}},
        {"CN=All Global Address Lists," + lists, "addressBookContainer", "CN=kunde.de",
         {{"displayname", {"kunde.de"}}, {"purportedSearch", {"(mail=*kunde.de)"}}, {"systemflags", {"1610612736"}}}},
        {"CN=Offline Address Lists," + lists, "msExchOAB", "cn=kunde.de",
         {{"offlineABContainers", {"CN=kunde.de,CN=All Address Lists," + lists}}, {"offlineABServer", {"CN=KWMTEST," + org}},
          {"doOABVersion", {"0"}}, {"msExchOABFolder", {std::string(1, '\0')}}, {"offlineABSchedule", {std::string(84, '\0')}},
          {"offlineABStyle", {"2"}}, {"legacyExchangeDN", {"/o=Erste Organisation/cn=addrlists/cn=oabs/cn=kunde.de"}},
          {"msExchOABDefault", {"FALSE"}}, {"systemFlags", {"1610612736"}}, {"siteFolderGUID", {std::string(16, '\x7f')}},
          {"siteFolderServer", {"CN=x," + org}}}},
        {"CN=Recipient Policies," + org, "msExchRecipientPolicy", "cn=kunde.de",
         {{"purportedSearch", {"(x=y)"}}, {"showInAdvancedViewOnly", {"TRUE"}}, {"systemFlags", {"1610612736"}},
          {"gatewayProxy", {"SMTP:@kunde.de", "X400:c=us;a= ;p=Erste Organisati;o=Exchange;"}},
          {"msExchPurportedSearchUI", {"Microsoft.PropertyWell_Value0=kunde.de", "Exchange_ObjectTypes=0"}},
          {"msExchPolicyOptionList", {std::string(16, '\x01')}}, {"msExchPolicyOrder", {"3"}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.objectClass) + " " + c.rdn);
        dir::Object container = session_->GetObject("LDAP://" + c.container);
        dir::Object o = container.Create(c.objectClass, c.rdn);
        // An attribute unknown to the schema already throws here, before the entry is sent.
        for (const auto& [name, values] : c.attributes) o.Put(name, values);
        // The server's own check of class and attributes. A refusal ends the whole test, so the
        // rows after it are not tried.
        ASSERT_NO_THROW(o.SetInfo());
        dir::Object back = container.GetObject("", c.rdn);
        // Compares the complete lists, so a lost value, a cut-off binary value or a changed order
        // is reported with the attribute's name.
        for (const auto& [name, values] : c.attributes) EXPECT_EQ(back.GetEx(name), values) << name;
    }
}

}  // namespace
