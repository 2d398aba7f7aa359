// The directory layer against a private slapd.
#include <gtest/gtest.h>

#include "platform/directory/directory.h"
#include "tests/slapd/slapd_server.h"

namespace dir = platform::directory;
using ravelin::test::SlapdServer;

namespace {

class DirectoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!server_.start()) GTEST_SKIP() << server_.reason();
        session_ = std::make_unique<dir::Session>(settings());
    }
    dir::Settings settings() const {
        return dir::Settings{server_.uri(), server_.bindDn(), server_.password()};
    }
    std::string base() const { return server_.suffix(); }

    SlapdServer server_;
    std::unique_ptr<dir::Session> session_;
};

TEST_F(DirectoryTest, RootDseNamesTheNamingContexts) {
    dir::Object root = session_->GetObject("LDAP://RootDSE");
    EXPECT_EQ(root.Get("defaultNamingContext"), "DC=example,DC=test");
    EXPECT_EQ(root.Get("defaultnamingcontext"), "DC=example,DC=test");
    EXPECT_EQ(root.Get("configurationNamingContext"), "CN=Configuration,DC=example,DC=test");
    EXPECT_EQ(root.Get("RootDomainNamingContext"), "DC=example,DC=test");
    // the spelling of the path does not matter either
    EXPECT_EQ(session_->GetObject("LDAP://rootDSE").Get("defaultNamingContext"), "DC=example,DC=test");
}

TEST_F(DirectoryTest, SettingsComeFromTheClientEnvironment) {
    server_.exportEnvironment();
    const dir::Settings s = dir::Settings::FromEnvironment();
    EXPECT_EQ(s.uri, server_.uri());
    EXPECT_EQ(s.bindDn, server_.bindDn());
    EXPECT_EQ(s.password, server_.password());
    dir::Session fromEnv(s);
    EXPECT_EQ(fromEnv.GetObject("LDAP://RootDSE").Get("defaultNamingContext"), base());
}

TEST_F(DirectoryTest, WrongPasswordIsALogonFailure) {
    dir::Settings s = settings();
    s.password = "wrong";
    dir::Session bad(s);
    try {
        bad.GetObject("LDAP://RootDSE");
        FAIL() << "bind with a wrong password succeeded";
    } catch (const platform::Error& e) {
        EXPECT_EQ(e.number(), dir::E_LOGON_FAILURE);
    }
}

}  // namespace
