#include "agent/core/datenbank.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "agent/core/password_encoding.h"
#include "agent/core/schema.h"
#include "agent/core/server_failure.h"
#include "tests/mariadb/mariadb_server.h"

using namespace kwm;
using platform::database::Value;

namespace {

// A headless window that lets a test act at each "process pending messages" (once per Connect).
class PumpWindow : public HeadlessWindow {
public:
    std::function<void(int)> onPump;
    int pumps = 0;
    void processEvents() override {
        ++pumps;
        if (onPump) onPump(pumps);
    }
};

class DatenbankTest : public ::testing::Test {
protected:
    void SetUp() override {
        server = ravelin::test::MariaDbServer::shared();
        if (server == nullptr) GTEST_SKIP() << "MariaDB not available: " << ravelin::test::MariaDbServer::reason();
        server->resetDatabase();
        agent.timeText = [] { return std::string("T"); };
        useAccount(server->user(), server->password());
    }
    void useAccount(const std::string& user, const std::string& password) {
        agent.state.varDatenbankServerIP = server->host();
        agent.state.varDatenbankServerBenutzername = user;
        agent.state.varDatenbankServerPasswort = password;
    }
    std::string console() const { return window.consoleText(); }
    ADOConn& user() { return *agent.state.ADOConnUser; }

    ravelin::test::MariaDbServer* server = nullptr;
    PumpWindow window;
    platform::dialogs::ScriptedDialogs dialogs;
    Agent agent{window, dialogs, Version{4, 0, 28}, "KWM", ""};
};

const char* const kConnectLines =
    "OK\r\nT Stelle Verbindung mit Datenbank 'User' her...OK\r\n"
    "T Stelle Verbindung mit Datenbank 'Email' her...OK\r\n"
    "T Stelle Verbindung mit Datenbank 'OeffentlicheOrdner' her...OK\r\nT ";

}  // namespace

TEST(Verbindungsstring, ExactUnlessAValueWouldChangeItsMeaning) {
    SharedState s;
    s.varDatenbankServerIP = "192.168.10.4";
    s.varDatenbankServerBenutzername = "Administrator";
    s.varDatenbankServerPasswort = "q4tmzw7k";
    EXPECT_EQ(fncVerbindungsString(s),
              "DRIVER={MySQL ODBC 3.51 Driver};SERVER=192.168.10.4;PORT=3306;DATABASE=exchange; "
              "USER=Administrator;PASSWORD=q4tmzw7k;OPTION=3;");
    s.varDatenbankServerPasswort = "pa;ss}";
    s.varDatenbankServerBenutzername = "a{b";
    EXPECT_EQ(fncVerbindungsString(s),
              "DRIVER={MySQL ODBC 3.51 Driver};SERVER=192.168.10.4;PORT=3306;DATABASE=exchange; "
              "USER={a{b};PASSWORD={pa;ss}}};OPTION=3;");
}

TEST_F(DatenbankTest, VerbindenConnectsAllSix) {
    prcVerbinden(agent);
    EXPECT_EQ(console(), kConnectLines);
    for (auto* c : {&agent.state.ADOConnUser, &agent.state.ADOConnEmail, &agent.state.ADOConnOeffentlicheOrdner,
                    &agent.state.ADOConnTemp, &agent.state.ADOConnAlleDomains, &agent.state.ADOConnAlleDomainsUndUser})
        ASSERT_TRUE(*c && (*c)->AdoCon && (*c)->AdoCon->isOpen());
    EXPECT_EQ(window.pumps, 6);
    // A password holding ';' reaches the server in braces.
    server->sql("CREATE USER 'semi'@'%' IDENTIFIED BY 'x;y}z'; GRANT ALL ON exchange.* TO 'semi'@'%';", "");
    useAccount("semi", "x;y}z");
    ADOConn conn;
    EXPECT_TRUE(conn.Connect(fncVerbindungsString(agent.state)));
    server->sql("DROP USER 'semi'@'%';", "");
}

TEST_F(DatenbankTest, VerbindenRepeatsAllSixWhileTheLastFails) {
    server->sql("CREATE USER 'limited'@'%' IDENTIFIED BY 'pw' WITH MAX_USER_CONNECTIONS 5; "
                "GRANT ALL ON exchange.* TO 'limited'@'%';", "");
    useAccount("limited", "pw");
    window.onPump = [&](int n) {
        if (n == 7) server->sql("ALTER USER 'limited'@'%' WITH MAX_USER_CONNECTIONS 0;", "");
    };
    prcVerbinden(agent);
    EXPECT_EQ(window.pumps, 12);
    EXPECT_EQ(console(), std::string(kConnectLines) + kConnectLines);
    server->sql("DROP USER 'limited'@'%';", "");
}

TEST_F(DatenbankTest, TheCommandLineToolSaysSoOnStandardErrorAtEveryRetry) {
    server->sql("CREATE USER 'limited'@'%' IDENTIFIED BY 'pw' WITH MAX_USER_CONNECTIONS 5; "
                "GRANT ALL ON exchange.* TO 'limited'@'%';", "");
    useAccount("limited", "pw");
    for (const int minor : {0, 4}) {
        SCOPED_TRACE(minor);
        agent.version.minor = minor;
        server->sql("ALTER USER 'limited'@'%' WITH MAX_USER_CONNECTIONS 5;", "");
        const int start = window.pumps;
        window.onPump = [&](int n) {
            if (n == start + 13) server->sql("ALTER USER 'limited'@'%' WITH MAX_USER_CONNECTIONS 0;", "");
        };
        ::testing::internal::CaptureStderr();
        prcVerbinden(agent);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(window.pumps - start, 18) << "three rounds";
        const std::string line = "The database 'exchange' on " + server->host() +
                                 " cannot be reached (User 'limited' has exceeded the 'max_user_connections' "
                                 "resource (current value: 5)); trying again in 10 seconds.\n";
        EXPECT_EQ(err, minor == 4 ? line + line : "");
    }
    server->sql("DROP USER 'limited'@'%';", "");
}

TEST_F(DatenbankTest, VerbindenReturnsWhenOnlyTheFirstFails) {
    server->sql("CREATE USER 'locked'@'%' IDENTIFIED BY 'pw'; GRANT ALL ON exchange.* TO 'locked'@'%';", "");
    useAccount("locked", "pw");
    window.onPump = [&](int n) {
        if (n == 1) server->sql("ALTER USER 'locked'@'%' ACCOUNT LOCK;", "");
        if (n == 2) server->sql("ALTER USER 'locked'@'%' ACCOUNT UNLOCK;", "");
    };
    prcVerbinden(agent);
    EXPECT_EQ(window.pumps, 6);
    EXPECT_EQ(console(),
              "OK\r\nT Stelle Verbindung mit Datenbank 'User' her...Fehlgeschlagen\r\n"
              "T Stelle Verbindung mit Datenbank 'Email' her...OK\r\n"
              "T Stelle Verbindung mit Datenbank 'OeffentlicheOrdner' her...OK\r\nT ");
    // The server let it in again meanwhile: the next statement opens the connection first.
    EXPECT_TRUE(user().GetData("select 1 as eins", true)) << user().FehlerText;
    server->sql("DROP USER 'locked'@'%';", "");
}

TEST_F(DatenbankTest, AbfrageReportsAFailureInThreeLines) {
    prcVerbinden(agent);
    window.setConsoleText("");
    Abfrage(agent, "select 1 as eins", user());
    ASSERT_TRUE(user().AdoRst.isOpen());
    // A blank statement runs nothing and says nothing, but closes the previous rows.
    Abfrage(agent, "   ", user());
    EXPECT_FALSE(user().AdoRst.isOpen());
    EXPECT_EQ(console(), "");

    Abfrage(agent, "select * from fehlt where Server = ?", user(), {Value("1.2.3.4")});
    EXPECT_EQ(console(),
              "Fehlgeschlagen\r\nT \r\nT select * from fehlt where Server = ?\r\n"
              "T Fehler beim SQL:Table 'exchange.fehlt' doesn't exist");
    EXPECT_FALSE(user().AdoRst.isOpen());
    EXPECT_EQ(user().FehlerText, "Table 'exchange.fehlt' doesn't exist");

    window.setConsoleText("");
    AbfrageQuiet(agent, "select * from fehlt", user());
    EXPECT_FALSE(InitialAbfrage(agent, "select * from fehlt", user()));
    EXPECT_TRUE(InitialAbfrage(agent, "select ? as v", user(), {Value("it's \\ ä")}));
    EXPECT_EQ(user().AdoRst.field("v").text(), "it's \\ ä");
    EXPECT_EQ(console(), "");

    ObjektSchliessen(agent);
    EXPECT_FALSE(user().AdoRst.isOpen());
    ObjektSchliessen(agent);  // closed ones are ignored
}

TEST_F(DatenbankTest, ServerDownGivesFalseAndAStatementThere) {
    SharedState down;
    down.varDatenbankServerIP = "127.0.0.1";  // nothing listens on its port 3306 here
    down.varDatenbankServerBenutzername = server->user();
    down.varDatenbankServerPasswort = server->password();
    if (server->host() == "127.0.0.1") GTEST_SKIP() << "the server itself listens on 127.0.0.1";
    ADOConn conn;
    EXPECT_FALSE(conn.Connect(fncVerbindungsString(down), &window));
    window.setConsoleText("");
    // The statement tries the connection again; its failure is the server's, not a closed object.
    Abfrage(agent, "select 1", conn);
    EXPECT_EQ(conn.FehlerText.rfind("Can't connect to server on '127.0.0.1'", 0), 0u) << conn.FehlerText;
    EXPECT_TRUE(isServerFailure(conn.Fehler));
    EXPECT_FALSE(conn.AdoRst.isOpen());
    EXPECT_NE(console().find("Fehler beim SQL:Can't connect"), std::string::npos);
}

TEST_F(DatenbankTest, LostConnectionSucceedsOnTheOneRetry) {
    prcVerbinden(agent);
    ASSERT_FALSE(user().GetData("select * from fehlt", true));
    const std::string before = user().FehlerText;
    ASSERT_TRUE(user().GetData("select connection_id() as id", true));
    const std::string id = user().AdoRst.field("id").text();
    server->sql("KILL CONNECTION " + id, "");
    window.setConsoleText("");
    Abfrage(agent, "select connection_id() as id", user());
    ASSERT_TRUE(user().AdoRst.isOpen());
    EXPECT_NE(user().AdoRst.field("id").text(), id);
    EXPECT_EQ(user().FehlerText, before);
    EXPECT_EQ(console(), "");
}

TEST_F(DatenbankTest, StatementLostTwiceReportsOnce) {
    prcVerbinden(agent);
    // Kill the statement's connection while it runs, on the first run and on the retry.
    std::atomic<int> kills{0};
    std::atomic<bool> stop{false};
    std::thread killer([&] {
        while (!stop && kills < 2) {
            std::string ids = server->sql(
                "SELECT id FROM information_schema.processlist WHERE info LIKE 'SELECT SLEEP(5) /* lost */%'", "");
            if (!ids.empty()) {
                server->sql("KILL CONNECTION " + ids.substr(0, ids.find('\n')), "");
                ++kills;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    window.setConsoleText("");
    Abfrage(agent, "SELECT SLEEP(5) /* lost */", user());
    stop = true;
    killer.join();
    EXPECT_EQ(kills, 2);
    EXPECT_EQ(console(),
              "Fehlgeschlagen\r\nT \r\nT SELECT SLEEP(5) /* lost */\r\n"
              "T Fehler beim SQL:Lost connection to server during query");
    // The next statement runs on a fresh connection.
    EXPECT_TRUE(InitialAbfrage(agent, "select 1", user()));
}

namespace {

SeedWerte testSeed() {
    SeedWerte s;
    s.AdministratorEmail = "admin@kunde.example";
    s.ExchangeHostname = "exchange.kunde.example";
    s.Hostname = "host.kunde.example";
    s.SmtpPasswort = "smtp-geheim";
    s.SmtpBenutzer = "status@kunde.example";
    s.SmtpServerAdresse = "10.1.1.25";
    s.ServerAdresse = "10.1.1.2";
    s.AccountManagerEmail = "am@kunde.example";
    s.AdministratorPasswort = "Adm1nPwä";
    s.AccountManagerPasswort = "Mgr2pass";
    return s;
}

}  // namespace

TEST_F(DatenbankTest, SchemaAndSeedRowsOnAnEmptyDatabase) {
    prcVerbinden(agent);
    ASSERT_FALSE(InitialAbfrage(agent, "select * from User", user()));
    prcTabellenAnlegenMySQL(agent, testSeed());
    ASSERT_TRUE(InitialAbfrage(agent, "select * from User", user()));

    EXPECT_EQ(server->sql("SELECT table_name, count(*) FROM information_schema.columns WHERE table_schema = "
                          "'exchange' GROUP BY table_name ORDER BY table_name"),
              "config\t5\nemail\t10\nipconfig\t6\nmailtpl\t6\noeffentlicheordner\t6\nsessionlog\t6\nuser\t82\n");
    EXPECT_EQ(server->sql("SELECT table_name, index_name, group_concat(column_name) FROM "
                          "information_schema.statistics WHERE table_schema = 'exchange' "
                          "GROUP BY table_name, index_name ORDER BY table_name, index_name"),
              "config\tPRIMARY\tCounter\n"
              "email\tEmail\tEmail\nemail\tPRIMARY\tLFD\n"
              "mailtpl\tPRIMARY\tID\nmailtpl\tUserID\tUserID\n"
              "oeffentlicheordner\tPRIMARY\tLFD\n"
              "sessionlog\tip\tip\nsessionlog\tPRIMARY\tpk_session_id\nsessionlog\tSessionID\tSessionID\n"
              "sessionlog\tstatus\tstatus\nsessionlog\tzeit\tzeit\n"
              "user\tKontoAnmeldeName\tKontoAnmeldeName\nuser\tPRIMARY\tID\n");
    EXPECT_EQ(server->sql("SELECT column_name, column_type, is_nullable, ifnull(column_default, 'none'), extra "
                          "FROM information_schema.columns WHERE table_schema = 'exchange' AND "
                          "column_name IN ('zeit', 'status', 'LFD', 'SharepointServerID') ORDER BY table_name, "
                          "column_name"),
              "LFD\tint(10)\tNO\tnone\tauto_increment\n"
              "SharepointServerID\tvarchar(15)\tYES\t'127.0.0.1'\t\n"
              "Status\tint(11)\tNO\t0\t\n"
              "LFD\tint(10)\tNO\tnone\tauto_increment\n"
              "status\tvarchar(10)\tNO\t''\t\n"
              "status\tenum('LogIn','LogOut','Error')\tNO\t'LogIn'\t\n"
              "zeit\tdatetime\tNO\t'0000-00-00 00:00:00'\t\n"
              "SharepointServerID\tvarchar(15)\tYES\t'127.0.0.1'\t\n");

    EXPECT_EQ(server->sql("SELECT count(*), group_concat(Counter ORDER BY Counter) FROM config"),
              "30\t1,2,3,4,5,6,7,8,9,10,12,13,14,15,16,17,18,19,20,36,42,51,77,78,79,80,81,82,83,84\n");
    EXPECT_EQ(server->sql("SELECT Counter, Funktion, Wert, Server, user FROM config WHERE Counter IN "
                          "(1, 20, 42, 78, 81, 82, 84) ORDER BY Counter"),
              "1\tSPLAMail\tadmin@kunde.example\t127.0.0.1\t0\n"
              "20\tExchangeHostname\texchange.kunde.example\t127.0.0.1\t0\n"
              "42\tEXCHANGESERVERHOSTNAME\thost.kunde.example\t\t0\n"
              "78\tSERVERHOLD\t0\t127.0.0.1\t0\n"
              "81\tExchangeadminName-AKTIV\thost.kunde.example\t\t0\n"
              "82\tSMTPPASS-AKTIV\tsmtp-geheim\t10.1.1.25\t0\n"
              "84\tSMTPUSER-AKTIV\tstatus@kunde.example\t\t0\n");
    EXPECT_EQ(server->sql("SELECT Status, Subnetzmaske, DNSServer FROM ipconfig"), "0\t255.255.255.0\t127.0.0.1\n");

    ASSERT_TRUE(InitialAbfrage(agent, "select * from mailtpl order by ID", user()));
    auto& tpl = user().AdoRst;
    ASSERT_EQ(tpl.recordCount(), 3);
    EXPECT_EQ(tpl.field("tpldesc").text(), "NEWACCOUNT");
    EXPECT_EQ(tpl.field("tpl").text(), mailtplText(0) + "\r\n\r\n\r\n\r\n");
    tpl.moveNext();
    EXPECT_EQ(tpl.field("tpl").text(), mailtplText(0) + "\r\n\r\n");
    tpl.moveNext();
    EXPECT_EQ(tpl.field("tpldesc").text(), "NEWDOMAINACCOUNT");
    EXPECT_EQ(tpl.field("tpl").text(),
              "Welcome to Exchange!\r\n\r\nYou can login to your maibox with:\r\n\r\nUsername: {USERNAME}\r\n"
              "Password: {PASSWORD}\r\n\r\n{LOGINPATH}\r\n\r\n{ADMINEMAIL}\r\n\r\n{COMPANYNAME}\r\n\r\n"
              "Thank you for using our service!");

    ASSERT_TRUE(InitialAbfrage(agent, "select * from user order by id", user()));
    auto& u = user().AdoRst;
    ASSERT_EQ(u.recordCount(), 2);
    EXPECT_EQ(u.field("KontoAnmeldeName").text(), "Administrator");
    EXPECT_EQ(u.field("Angelegt").text(), "ONLYWEB");
    EXPECT_EQ(u.field("Anlegedatum").text(), "0000-00-00 00:00:00");
    EXPECT_EQ(u.field("allowedDomain").text(), "1");
    EXPECT_EQ(u.field("ExIndividual").text(), "1");
    EXPECT_EQ(u.field("Server").text(), "localhost");
    EXPECT_TRUE(u.field("parentID").isNull());
    EXPECT_EQ(u.field("Passwort").text().size(), 49u);
    EXPECT_EQ(DecodeExtended(u.field("Passwort").text()), "Adm1nPwä");
    u.moveNext();
    EXPECT_EQ(u.field("ID").text(), "504");
    EXPECT_EQ(u.field("userTyp").text(), "AccountManager");
    EXPECT_EQ(u.field("allowedSharepoint").text(), "1");
    EXPECT_EQ(u.field("allowedOpenDir").text(), "-1");
    EXPECT_EQ(u.field("ExIndividual").text(), "0");
    EXPECT_EQ(u.field("parentID").text(), "1");
    EXPECT_EQ(u.field("Server").text(), "10.1.1.2");
    EXPECT_EQ(u.field("externeEmail").text(), "am@kunde.example");
    EXPECT_EQ(u.field("SharepointQuota").text(), "10000000");
    EXPECT_EQ(DecodeExtended(u.field("Passwort").text()), "Mgr2pass");
    EXPECT_EQ(console(), kConnectLines);  // the creation reports nothing
}

TEST_F(DatenbankTest, SchemaCompletesAPartlyPresentDatabase) {
    server->sql("CREATE TABLE config (Funktion varchar(100), Wert varchar(154), Server varchar(100) NOT NULL "
                "DEFAULT '', Counter int(11) NOT NULL auto_increment, user varchar(255) DEFAULT '0', "
                "PRIMARY KEY (Counter)); INSERT INTO config (Funktion, Wert, Counter) VALUES ('SERVERHOLD', '1', 78);");
    prcVerbinden(agent);
    prcTabellenAnlegenMySQL(agent, testSeed());
    EXPECT_EQ(server->sql("SELECT count(*) FROM information_schema.tables WHERE table_schema = 'exchange'"), "7\n");
    // The seed rows of config collide with the row present and are all left out.
    EXPECT_EQ(server->sql("SELECT Counter, Funktion, Wert FROM config"), "78\tSERVERHOLD\t1\n");
    EXPECT_EQ(server->sql("SELECT count(*) FROM user"), "2\n");

    // Running it again changes nothing but adds a second ipconfig row (it has no key).
    server->sql("UPDATE user SET Angelegt = 'x' WHERE ID = 504");
    prcTabellenAnlegenMySQL(agent, testSeed());
    EXPECT_EQ(server->sql("SELECT count(*) FROM user WHERE Angelegt = 'x'"), "1\n");
    EXPECT_EQ(server->sql("SELECT count(*) FROM mailtpl"), "3\n");
    EXPECT_EQ(server->sql("SELECT count(*), sum(Status) FROM ipconfig"), "2\t0\n");
}
