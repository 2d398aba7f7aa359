// The directory layer against a real Active Directory (Samba): what the test slapd cannot show.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "platform/directory/directory.h"
#include "platform/directory/security_descriptor.h"
#include "tests/samba/samba_server.h"

using namespace platform::directory;
using ravelin::test::SambaServer;

namespace {

template <class F>
long errorNumber(F&& f) {
    try {
        f();
    } catch (const platform::Error& e) {
        return e.number();
    }
    return 0;
}

class Samba : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Samba's certificate is its own; accepted here only, before libldap reads its settings
        setenv("LDAPTLS_REQCERT", "never", 1);
        server = std::make_unique<SambaServer>();
        if (!server->start()) {
            reason = server->reason();
            server.reset();
            return;
        }
        // the agent's session over LDAPS: Active Directory takes passwords only encrypted
        server->exportEnvironment("ldaps://127.0.0.1/");
        Session::ResetDefault();
    }
    static void TearDownTestSuite() {
        Session::ResetDefault();
        server.reset();
    }
    void SetUp() override {
        if (!server) GTEST_SKIP() << reason;
    }

    static std::string base() { return server->base(); }
    // An organisational unit of the test's own below the domain root.
    Object unit(const std::string& name) {
        Object root = GetObject("LDAP://" + base());
        Object ou = root.Create("organizationalUnit", "OU=" + EscapeDnValue(name));
        ou.SetInfo();
        return GetObject("LDAP://OU=" + EscapeDnValue(name) + "," + base());
    }
    // A new saved user account below parent.
    Object user(Object& parent, const std::string& cn, const std::string& account) {
        Object u = parent.Create("user", "CN=" + EscapeDnValue(cn));
        u.Put("sAMAccountName", account);
        u.SetInfo();
        return u;
    }

    static std::unique_ptr<SambaServer> server;
    static std::string reason;
};
std::unique_ptr<SambaServer> Samba::server;
std::string Samba::reason;

TEST_F(Samba, BindsTheDomainRootByPath) {
    Object rootDse = GetObject("LDAP://RootDSE");
    EXPECT_EQ(rootDse.Get("defaultNamingContext"), base());
    for (const std::string& path : {"LDAP://" + base(), "LDAP://127.0.0.1/" + base()}) {
        Object root = GetObject(path);
        EXPECT_EQ(root.Class(), "domainDNS") << path;
        EXPECT_EQ(root.DistinguishedName(), base());
        EXPECT_EQ(root.ADsPath(), path);
    }
}

TEST_F(Samba, CreatesAccountsWithSidAndSetsTheirPasswordOverLdaps) {
    Object ou = unit("Konten");
    Object u = user(ou, "Hans Müster", "hmuster");
    EXPECT_EQ(u.Get("cn"), "Hans Müster");
    const Sid sid = Sid::decode(u.Get("objectSid"));
    EXPECT_EQ(sid.toString().rfind("S-1-5-21-", 0), 0u) << sid.toString();
    EXPECT_EQ(LookupAccountSid("RAVELIN\\hmuster"), sid);
    EXPECT_TRUE(u.AccountDisabled());
    // the server's schema decides what a Put may carry
    EXPECT_EQ(errorNumber([&] { u.Put("ravelinUnbekannt", "x"); }), E_ADS_CANT_CONVERT_DATATYPE);
    EXPECT_EQ(errorNumber([&] { u.Put("displayName", Values{"a", "b"}); }), E_ADS_CANT_CONVERT_DATATYPE);

    u.SetPassword("Gänse-Blümchen-17!");
    u.AccountDisabled(false);
    u.SetInfo();
    u.GetInfo();
    EXPECT_FALSE(u.AccountDisabled());
    // the last Put of an attribute is what the server gets
    u.AccountDisabled(true);
    u.Put("userAccountControl", 0x10200);  // normal account, password never expires
    u.SetInfo();
    u.GetInfo();
    EXPECT_EQ(u.Get("userAccountControl"), "66048");
    // the password works: the account binds with it, a wrong one fails as a logon failure
    Session own(Settings{"ldap://127.0.0.1/", "", ""});
    EXPECT_EQ(own.OpenDSObject("LDAP://" + base(), "hmuster", "Gänse-Blümchen-17!").Class(), "domainDNS");
    Session tls(Settings{"ldaps://127.0.0.1/", "", ""});
    EXPECT_NO_THROW(tls.OpenDSObject("LDAP://" + base(), "hmuster", "Gänse-Blümchen-17!"));
    EXPECT_EQ(errorNumber([&] { own.OpenDSObject("LDAP://" + base(), "hmuster", "falsch"); }), E_LOGON_FAILURE);
}

TEST_F(Samba, OpensWithTheAdministratorsNameAndPassword) {
    for (const char* name : {"RAVELIN\\Administrator", "administrator@ravelin.test"}) {
        Session own(Settings{"ldap://127.0.0.1/", "", ""});
        EXPECT_EQ(own.OpenDSObject("LDAP://" + base(), name, server->password()).DistinguishedName(), base()) << name;
    }
    Session own(Settings{"ldap://127.0.0.1/", "", ""});
    Object root = own.OpenDSObject("LDAP://" + base(), "Administrator", server->password());
    EXPECT_EQ(root.DistinguishedName(), base());
    // bound as the administrator: it may write
    Object c = root.Create("container", "CN=Offen");
    EXPECT_NO_THROW(c.SetInfo());
}

TEST_F(Samba, ReportsAnExistingObjectWithItsText) {
    Object ou = unit("Doppelt");
    user(ou, "Max Muster", "mmuster");
    // the same name, and another name with the same account name
    for (const auto& [cn, account] : {std::pair{"Max Muster", "mmuster2"}, std::pair{"Max Muster 2", "mmuster"}}) {
        try {
            user(ou, cn, account);
            ADD_FAILURE() << "created twice: " << cn << " " << account;
        } catch (const platform::Error& e) {
            EXPECT_EQ(e.number(), E_OBJECT_EXISTS) << cn << " " << account << ": " << e.description();
            EXPECT_EQ(e.description(), "Automatisierungsfehler Das Objekt ist bereits vorhanden. ");
        }
    }
}

TEST_F(Samba, DeletesASubtree) {
    Object ou = unit("Baum");
    user(ou, "Blatt Eins", "blatt1");
    Object inner = ou.Create("organizationalUnit", "OU=Innen");
    inner.SetInfo();
    Object innerBound = GetObject("LDAP://OU=Innen,OU=Baum," + base());
    user(innerBound, "Blatt Zwei", "blatt2");

    ou.DeleteObject(0);
    EXPECT_EQ(errorNumber([&] { GetObject("LDAP://OU=Baum," + base()); }), E_NO_SUCH_OBJECT);
}

TEST_F(Samba, ReadsAndWritesTheSecurityDescriptor) {
    Object ou = unit("Rechte");
    SecurityDescriptor sd = ReadSecurityDescriptor(ou);
    ASSERT_TRUE(sd.owner.has_value());
    ASSERT_TRUE(sd.dacl.has_value());
    EXPECT_FALSE(sd.dacl->aces.empty());

    Ace deny;
    deny.type = ACCESS_DENIED_ACE_TYPE;
    deny.mask = ADS_RIGHT_DS_DELETE_CHILD;
    deny.trustee = EveryoneSid();
    Ace allow;
    allow.mask = ADS_RIGHT_DS_READ_PROP | ADS_RIGHT_ACTRL_DS_LIST;
    allow.trustee = LookupAccountSid("Administrator");
    EXPECT_EQ(allow.trustee.subAuthorities.back(), 500u);
    ASSERT_TRUE(InsertAce(*sd.dacl, deny));
    ASSERT_TRUE(InsertAce(*sd.dacl, allow));
    WriteSecurityDescriptor(ou, sd);
    ou.SetInfo();

    Object again = GetObject("LDAP://OU=Rechte," + base());
    const SecurityDescriptor stored = ReadSecurityDescriptor(again);
    ASSERT_TRUE(stored.dacl.has_value());
    ASSERT_FALSE(stored.dacl->aces.empty());
    EXPECT_EQ(stored.dacl->aces.front(), deny);  // explicit denials come first
    EXPECT_NE(std::find(stored.dacl->aces.begin(), stored.dacl->aces.end(), allow), stored.dacl->aces.end());
    EXPECT_EQ(stored.owner, sd.owner);
}

}  // namespace

// A server of its own, after the shared one is gone: the ports are the same, so it can go and come back.
TEST(SambaRestart, ASessionOverLdapsOutlivesARestartOfTheServer) {
    setenv("LDAPTLS_REQCERT", "never", 1);
    auto server = std::make_unique<SambaServer>();
    if (!server->start()) GTEST_SKIP() << server->reason();
    const std::string base = server->base();
    Session session(Settings{"ldaps://127.0.0.1/", server->adminDn(), server->password()});
    EXPECT_EQ(session.GetObject("LDAP://" + base).Class(), "domainDNS");
    server.reset();
    // the lost TLS connection is closed and opened anew; closing it must not end the process
    EXPECT_NE(errorNumber([&] { session.GetObject("LDAP://" + base); }), 0);
    server = std::make_unique<SambaServer>();
    ASSERT_TRUE(server->start()) << server->reason();
    EXPECT_EQ(session.GetObject("LDAP://" + base).Class(), "domainDNS");
}
