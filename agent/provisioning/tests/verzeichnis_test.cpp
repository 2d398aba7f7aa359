// Deletion of directory objects and the mailbox-store lookup against a private slapd.
#include "agent/provisioning/verzeichnis.h"

#include <gtest/gtest.h>

#include "platform/directory/directory.h"
#include "tests/exchange2007/recording_starter.h"
#include "tests/slapd/slapd_server.h"

using namespace kwm;
using ravelin::test::SlapdServer;
namespace dir = platform::directory;

namespace {

class Verzeichnis : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const auto ldif =
            std::filesystem::temp_directory_path() / ("verzeichnis-" + std::to_string(::getpid()) + ".ldif");
        std::ofstream(ldif)
            << "dn: OU=example.com,@SUFFIX@\nobjectClass: organizationalUnit\nou: example.com\n\n"
               "dn: CN=Hans Muster\\, Jr.,OU=example.com,@SUFFIX@\nobjectClass: user\ncn: Hans Muster, "
               "Jr.\n\n"
               "dn: CN=Kind,CN=Hans Muster\\, Jr.,OU=example.com,@SUFFIX@\nobjectClass: container\ncn: "
               "Kind\n\n"
               "dn: CN=Bleibt,OU=example.com,@SUFFIX@\nobjectClass: user\ncn: Bleibt\n";
        server = new SlapdServer({.organisation = "Hosting Nord", .server = "KWMTEST", .ldif = {ldif}});
        if (server->start()) {
            server->exportEnvironment();
            dir::Session::ResetDefault();
        }
        std::filesystem::remove(ldif);
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    void SetUp() override {
        if (!server->running()) GTEST_SKIP() << server->reason();
    }
    bool vorhanden(const std::string& dn) {
        try {
            dir::GetObject("LDAP://" + dn);
            return true;
        } catch (const platform::Error&) {
            return false;
        }
    }
    std::string konfiguration() const { return "CN=Configuration," + server->suffix(); }

    static SlapdServer* server;
    kwm::test::TestAgent t;
};
SlapdServer* Verzeichnis::server = nullptr;

}  // namespace

TEST_F(Verzeichnis, DeletesTheObjectWithItsSubtreeAndIgnoresAMissingOne) {
    const std::string ou = "OU=example.com," + server->suffix();
    prcBenutzerLoeschen(t.agent, "Hans Muster, Jr.", "example.com");
    EXPECT_FALSE(vorhanden("CN=Hans Muster\\, Jr.," + ou));
    EXPECT_FALSE(vorhanden("CN=Kind,CN=Hans Muster\\, Jr.," + ou));
    EXPECT_TRUE(vorhanden("CN=Bleibt," + ou));
    EXPECT_NO_THROW(prcBenutzerLoeschen(t.agent, "Gibt es nicht", "example.com"));
    EXPECT_NO_THROW(prcBenutzerLoeschen(t.agent, "Bleibt", "keine.ou"));
    EXPECT_TRUE(vorhanden("CN=Bleibt," + ou));
}

TEST_F(Verzeichnis, OnExchange2007TheMailUserIsRemovedInstead) {
    ravelin::test::RecordingStarter rec;
    t.agent.state.Exchange2007 = true;
    prcBenutzerLoeschen(t.agent, "Bleibt", "example.com");
    ASSERT_TRUE(rec.waitFor(1));
    EXPECT_NE(rec.recorded(1, "create07.ps1").find("Remove-MailUser -Identity 'Bleibt' -Confirm:$false"),
              std::string::npos);
    EXPECT_TRUE(vorhanden("CN=Bleibt,OU=example.com," + server->suffix()));
}

TEST_F(Verzeichnis, FindsThePrivateStoreWithAndWithoutServer) {
    const std::string store =
        "CN=Mailbox Store (KWMTEST),CN=First Storage Group,CN=InformationStore,CN=KWMTEST,"
        "CN=Servers,CN=First Administrative Group,CN=Administrative Groups,CN=Hosting Nord,"
        "CN=Microsoft Exchange,CN=Services," +
        konfiguration();
    EXPECT_EQ(FindAnyMDB_Ohne_IP(t.agent, konfiguration()), "LDAP://" + store);
    t.agent.state.BriskoServerIP = "127.0.0.1";
    EXPECT_EQ(FindAnyMDB_Mit_IP(t.agent, konfiguration()), "LDAP://127.0.0.1/" + store);

    // No store below, no such naming context, no server at that address, no address at all.
    EXPECT_EQ(FindAnyMDB_Ohne_IP(t.agent, "CN=Schema," + konfiguration()), "");
    EXPECT_EQ(FindAnyMDB_Ohne_IP(t.agent, "CN=Nirgends," + konfiguration()), "");
    t.agent.state.BriskoServerIP = "127.0.0.2";
    EXPECT_EQ(FindAnyMDB_Mit_IP(t.agent, konfiguration()), "");
    t.agent.state.BriskoServerIP = "127.0.0.1/DC=x>;(cn=*);cn;base";
    EXPECT_EQ(FindAnyMDB_Mit_IP(t.agent, konfiguration()), "");
    t.agent.state.BriskoServerIP = "";
    EXPECT_EQ(FindAnyMDB_Mit_IP(t.agent, konfiguration()), "");
}
