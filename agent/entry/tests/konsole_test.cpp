#include "agent/entry/konsole.h"

#include <gtest/gtest.h>

#include "agent/core/cycle.h"
#include "agent/core/datenbank.h"
#include "agent/core/schema.h"
#include "tests/mariadb/mariadb_server.h"

using namespace kwm;

namespace {

const char* const kUsage =
    "\r\n"
    "To create a new domain for a new user please use the following commands\r\n"
    "(exactly as described here, case sensitive):\r\n"
    "\r\n"
    "Domain.exe /domain     - the name of the new domain to be created\r\n"
    "           /login      - the Windows login name of the new user\r\n"
    "           /first      - the user's first name\r\n"
    "           /last       - the user's last name\r\n"
    "           /usertype   - user is (allowed keys): reseller, domainadmin, user\r\n"
    "           /parentname - every user belongs to a parent, a user belongs to\r\n"
    "                         a domainadmin, a domainadmin belongs to a reseller,\r\n"
    "                         a reseller belongs to the webadmin, give correct\r\n"
    "                         NAME of parent here.\r\n"
    "           /mail       - external mail to where any password is being sent\r\n"
    "Example:\r\n"
    "\r\n"
    "Domain.exe /domain example.com /login userloginname /first Max /last Muster /usertype user "
    "/parentname Domain Admin /mail max.muster@example.org\r\n"
    "\r\n"
    "\r\n"
    "All parameters required.\r\n";

std::string line(const std::string& type, const std::string& parent) {
    return "/domain kunde.example /login mmuster /first Max Paul /last Muster /usertype " + type +
           " /parentname " + parent + " /mail max@example.org";
}

// The user line below "Dom Admin" with another domain.
std::string domain(const std::string& name) {
    return "/domain " + name + " /login mmuster /first Max /last Muster /usertype user /parentname Dom Admin /mail m@x.org";
}

// A user below "Dom Admin" with these values.
std::string values(const std::string& domain, const std::string& login, const std::string& first,
                   const std::string& last, const std::string& mail = "m@x.org") {
    return "/domain " + domain + " /login " + login + " /first " + first + " /last " + last +
           " /usertype user /parentname Dom Admin /mail " + mail;
}

std::string tooLong(const std::string& switches, const std::string& column, int size) {
    return switches + " is too long for column '" + column + "' (" + std::to_string(size) + " characters at most).\r\n";
}

std::string domainRefused(const std::string& name) {
    return "Invalid domain '" + name +
           "', a domain is a DNS name (labels of letters, digits, '-' and '_' separated by dots).\r\n";
}

class KonsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        server = ravelin::test::MariaDbServer::shared();
        if (server == nullptr) GTEST_SKIP() << "MariaDB not available: " << ravelin::test::MariaDbServer::reason();
        server->resetDatabase();
        agent.timeText = [] { return std::string("T"); };
        agent.state.varDatenbankServerIP = server->host();
        agent.state.varDatenbankServerBenutzername = server->user();
        agent.state.varDatenbankServerPasswort = server->password();
        prcVerbinden(agent);
        prcTabellenAnlegenMySQL(agent);
        // Parents of every type; two resellers with limit 2, one holding 2 accounts, one holding 3.
        server->sql(
            "INSERT INTO `User` (ID, KontoAnmeldeName, BenutzerNameInAD, userTyp, allowedDomain, parentID) VALUES "
            "(10,'wa','Web Admin',' WebAdmin ',-1,NULL), (11,'r2','Res Two','reseller',2,10),"
            "(12,'r3','Res Full','Reseller',2,10), (13,'da','Dom Admin','domadmin',-1,30),"
            "(14,'us','Plain User','user',-1,13), (15,'ob','O''Brien Admin','domainadmin',1,31),"
            "(16,'rf','Res Free','reseller',-1,10),"
            "(30,'c30','',  'domainadmin',-1,11), (31,'c31','','domainadmin',-1,11),"
            "(32,'c32','','domainadmin',-1,12), (33,'c33','','domainadmin',-1,12), (34,'c34','','domainadmin',-1,12),"
            "(35,'c35','','domainadmin',-1,16), (36,'c36','','domainadmin',-1,16), (37,'c37','','domainadmin',-1,16);");
    }

    // Runs the parser and returns what it wrote to standard output.
    std::string auswerten(const std::string& commandLine, bool& result) {
        agent.commandLine = commandLine;
        ::testing::internal::CaptureStdout();
        result = fncKommandozeileAuswerten(agent);
        return ::testing::internal::GetCapturedStdout();
    }

    // Runs the check of agent.commandLine as start-up does; its output, and the exit code when it ended.
    std::string konsolenModus(int& exitCode) {
        ::testing::internal::CaptureStdout();
        try {
            fncKonsolenModus(agent);
        } catch (const EndProgram& e) {
            exitCode = e.exitCode;
        }
        return ::testing::internal::GetCapturedStdout();
    }

    // The run with the real connect and cycle; the row set-up only records the row it gets.
    std::string anlegen(int& exitCode) {
        auto& s = agent.state;
        s.BriskoServerIP = "localhost";
        s.varDCDCDC = "DC=example,DC=test";
        s.varConsoleDomain = "kunde.example";
        s.varConsoleLogin = "moneil";
        s.varConsoleFirst = "Max";
        s.varConsoleLast = "O'Neil";
        s.varConsoleUserType = "user";
        s.varConsoleParentID = "13";
        s.varConsoleExternalMail = "max@example.org";
        agent.hooks.prcVerbinden = prcVerbinden;
        agent.hooks.start = start;
        agent.rowSteps.BenutzerUndDomaeneEinrichten = [this](Agent& a) {
            eingerichtet.push_back(a.state.ADOConnUser->AdoRst.field("KontoAnmeldeName").text());
            return true;
        };
        window.setTimerEnabled(Timer::Timer1, true);
        window.setTimerEnabled(Timer::Timer2, true);
        exitCode = -1;
        ::testing::internal::CaptureStdout();
        try {
            prcKonsolenBenutzerAnlegen(agent);
        } catch (const EndProgram& e) {
            exitCode = e.exitCode;
        }
        return ::testing::internal::GetCapturedStdout();
    }

    std::string row(const std::string& columns) {
        return server->sql("SELECT " + columns + " FROM `User` WHERE KontoAnmeldeName='moneil'");
    }

    std::vector<std::string> eingerichtet;
    ravelin::test::MariaDbServer* server = nullptr;
    HeadlessWindow window;
    platform::dialogs::ScriptedDialogs dialogs;
    Agent agent{window, dialogs, Version{4, 4, 28}, "", ""};
};

}  // namespace

TEST_F(KonsoleTest, ChecksTypeParentRulesAndLimit) {
    const std::string label63(63, 'l');
    std::string umlaute50;
    for (int i = 0; i < 50; ++i) umlaute50 += "\u00e4";
    struct Fall {
        std::string commandLine, output;
        bool result;
    };
    const std::vector<Fall> faelle = {
        {"/domain a /login b /first c /last d /usertype user /parentname Dom Admin", "", false},
        {"/login b /domain a /first c /last d /usertype user /parentname Dom Admin /mail e", "", false},
        {"/domain a /login b /first c /last d /usertype user /parentname Dom Admin /Mail e", "", false},
        {line("User", "Dom Admin"), "Invalid user type, valid types are:user, reseller, domainadmin\r\n", false},
        {line("user", "Nobody"), "Parent name 'Nobody' does not exist.\r\n", false},
        {domain("kunde-01.test\\evil"), domainRefused("kunde-01.test\\evil"), false},
        {domain("kunde.example/../x"), domainRefused("kunde.example/../x"), false},
        {domain("kunde example"), domainRefused("kunde example"), false},
        {domain("-kunde.example"), domainRefused("-kunde.example"), false},
        {domain("b\xc3\xa4" "ckerei.example"), "Parent ID is '13'.\r\n", true},
        // Every value must fit its column, counted in characters.
        {values(std::string(60, 'd') + "." + std::string(36, 'd') + ".de", "m", std::string(50, 'v'), std::string(49, 'n')), "Parent ID is '13'.\r\n",
         true},
        {values("kunde.example", "m", umlaute50, "n"), "Parent ID is '13'.\r\n", true},
        {values(std::string(60, 'd') + "." + std::string(37, 'd') + ".de", "m", "v", "n"), tooLong("/domain", "DomainInExchange", 100), false},
        {values(label63 + "." + label63 + "." + label63 + "." + label63 + ".de", "m", "v", "n"),
         tooLong("/domain", "DomainInExchange", 100), false},
        {values("kunde.example", std::string(51, 'm'), "v", "n"), tooLong("/login", "KontoAnmeldeName", 50), false},
        {values("kunde.example", "m", std::string(60, 'v'), "n"), tooLong("/first", "Vorname", 50), false},
        {values("kunde.example", "m", "v", std::string(151, 'n')), tooLong("/last", "Nachname", 150), false},
        {values("kunde.example", "m", std::string(50, 'v'), std::string(50, 'n')),
         tooLong("/first and /last", "BenutzerNameInAD", 100), false},
        {values("kunde.example", "m", "v", "n", std::string(256, 'e')), tooLong("/mail", "externeEmail", 255), false},
        {line("user", "x' or '1'='1"), "Parent name 'x' or '1'='1' does not exist.\r\n", false},
        {line("domainadmin", "Web Admin"),
         "Parent ID is '10'.\r\nParent is 'webadmin', can only create resellers.\r\n", false},
        {line("reseller", "Web Admin"), "Parent ID is '10'.\r\n", true},
        {line("reseller", "Dom Admin"), "Parent ID is '13'.\r\nParent is 'domadmin', can only create users.\r\n",
         false},
        {line("user", "Dom Admin"), "Parent ID is '13'.\r\n", true},
        {line("user", "Res Free"), "Parent ID is '16'.\r\nParent is 'reseller', can only create domainadmin.\r\n",
         false},
        {line("user", "Plain User"), "Parent ID is '14'.\r\nParent is 'user', can not create new instance.\r\n",
         false},
        {line("domainadmin", "Res Two"), "Parent ID is '11'.\r\n", true},  // 2 accounts, limit 2
        {line("domainadmin", "Res Full"),
         "Parent ID is '12'.\r\n'Res Full' cannot create more instances. Creation limit is '2'\r\n", false},
        {line("domainadmin", "Res Free"), "Parent ID is '16'.\r\n", true},  // -1: no limit
        {line("reseller", "O'Brien Admin"), "Parent ID is '15'.\r\n", true},  // no rule for "domainadmin"
    };
    for (const auto& f : faelle) {
        bool result = !f.result;
        EXPECT_EQ(auswerten(f.commandLine, result), f.output) << f.commandLine;
        EXPECT_EQ(result, f.result) << f.commandLine;
    }
}

TEST_F(KonsoleTest, CutsValuesByPositionAndKeepsTheParent) {
    bool result = false;
    EXPECT_EQ(auswerten("/domain kunde.example /login mmuster /first Max Paul  /last Muster /usertype domainadmin "
                        "/parentname Res Two /mail max@example.org ",
                        result),
              "Parent ID is '11'.\r\n");
    ASSERT_TRUE(result);
    const auto& s = agent.state;
    EXPECT_EQ(s.varConsoleDomain, "kunde.example");
    EXPECT_EQ(s.varConsoleLogin, "mmuster");
    EXPECT_EQ(s.varConsoleFirst, "Max Paul ");
    EXPECT_EQ(s.varConsoleLast, "Muster");
    EXPECT_EQ(s.varConsoleUserType, "domainadmin");
    EXPECT_EQ(s.varConsoleParentName, "Res Two");
    EXPECT_EQ(s.varConsoleExternalMail, "max@example.org ");
    EXPECT_EQ(s.varConsoleParentID, "11");
    EXPECT_EQ(s.varConsoleInstanceID, 11);
    EXPECT_EQ(s.varConsoleParentUserType, "reseller");
    EXPECT_EQ(s.varConsoleCreateInstances, 2);
}

TEST_F(KonsoleTest, ReportsADatabaseFailureInsteadOfAMissingParent) {
    server->sql("DROP TABLE `User`;");
    bool result = true;
    const std::string out = auswerten(line("user", "Dom Admin"), result);
    EXPECT_FALSE(result);
    EXPECT_EQ(out.rfind("The database returned the following error:\r\n\r\n", 0), 0u) << out;
    EXPECT_NE(out.find("doesn't exist"), std::string::npos) << out;

    int exitCode = -1;
    EXPECT_NE(konsolenModus(exitCode).find(kUsage), std::string::npos);
    EXPECT_EQ(exitCode, kKonsoleDatenbankFehler);
}

TEST_F(KonsoleTest, KonsolenModusWritesTheUsageAndEndsOnlyOnFailure) {
    agent.commandLine = line("user", "Nobody");
    int exitCode = -1;
    EXPECT_EQ(konsolenModus(exitCode), std::string("Parent name 'Nobody' does not exist.\r\n") + kUsage);
    EXPECT_EQ(exitCode, kKonsoleAbgelehnt);

    agent.commandLine = line("user", "Dom Admin");
    ::testing::internal::CaptureStdout();
    EXPECT_NO_THROW(fncKonsolenModus(agent));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Parent ID is '13'.\r\n");
}

TEST_F(KonsoleTest, RunEntersTheMarkedRowAndProvisionsItInOneCycle) {
    for (const bool entwicklung : {false, true}) {
        SCOPED_TRACE(entwicklung ? "development directory" : "customer directory");
        server->sql("DELETE FROM `User` WHERE KontoAnmeldeName='moneil'");
        eingerichtet.clear();
        agent.settings.developmentDirectoryName = entwicklung ? "DC=example,DC=test" : "DC=dev,DC=test";
        int exitCode = -1;
        EXPECT_EQ(anlegen(exitCode), std::string("\r\nWriting new user to the database...\r\n\r\n") +
                                         (entwicklung ? "" : "Database updated.\r\n") +
                                         "Creating Exchange user...\r\n\r\nReady.\r\n\r\n");
        EXPECT_EQ(exitCode, 0);
        EXPECT_FALSE(window.timerEnabled(Timer::Timer2)) << "no timed cycle after the run";
        EXPECT_EQ(eingerichtet, std::vector<std::string>{"moneil"});
        EXPECT_EQ(row("Domain, DomainInExchange, Vorname, Nachname, BenutzerNameInAD, AngezeigterName, "
                      "SharepointEnabled, Server, Strasse, Angelegt"),
                  "kunde.example\tkunde.example\tMax\tO'Neil\tMax O'Neil\tMax O'Neil\tFalse\tlocalhost\tK\t\n");
        EXPECT_EQ(row("parentID, allowedDomain, allowedAlias, allowedOpenDir, userTyp, externeEmail"),
                  entwicklung ? "NULL\t-1\t-1\t-1\tUser\tNULL\n" : "13\t-1\t-1\t-1\tuser\tmax@example.org\n");
    }
}

TEST_F(KonsoleTest, RunMarksTheCreatedAccountWhenTheRowExists) {
    struct Fall {
        const char* angelegt;
        bool markiert;
    };
    for (const Fall f : {Fall{"True", true}, Fall{"", false}}) {
        SCOPED_TRACE(f.angelegt);
        server->sql("DELETE FROM `User` WHERE KontoAnmeldeName='moneil'");
        server->sql(std::string("INSERT INTO `User` (ID, Domain, DomainInExchange, Vorname, Nachname, BenutzerNameInAD, "
                                "AngezeigterName, KontoAnmeldeName, Angelegt, Server, Strasse) VALUES (50, "
                                "'kunde.example', 'kunde.example', 'Max', 'O''Neil', 'Max O''Neil', 'Max O''Neil', "
                                "'moneil', '") + f.angelegt + "', 'localhost', NULL)");
        eingerichtet.clear();
        int exitCode = -1;
        EXPECT_EQ(anlegen(exitCode),
                  std::string("\r\nWriting new user to the database...\r\n\r\n") +
                      (f.markiert ? "Database edited.\r\n"
                                  : "The new user could not be written to the database, and no created user of the "
                                    "same name was found to mark. The database returned the following error:\r\n\r\n"
                                    "Duplicate entry 'moneil' for key 'KontoAnmeldeName'\r\n\r\n") +
                      "Creating Exchange user...\r\n\r\nReady.\r\n\r\n");
        EXPECT_EQ(exitCode, f.markiert ? kKonsoleFertig : kKonsoleDatenbankFehler);
        EXPECT_EQ(server->sql("SELECT COUNT(*) FROM `User` WHERE KontoAnmeldeName='moneil'"), "1\n");
        EXPECT_EQ(row("ID, Strasse"), f.markiert ? "50\tK\n" : "50\tNULL\n");
        EXPECT_EQ(eingerichtet, f.markiert ? std::vector<std::string>{"moneil"} : std::vector<std::string>{});
    }
}

TEST_F(KonsoleTest, RunWithoutATableReportsTheErrorAndRunsNoCycle) {
    server->sql("DROP TABLE `User`;");
    int exitCode = -1;
    const std::string out = anlegen(exitCode);
    EXPECT_EQ(exitCode, kKonsoleDatenbankFehler);
    const std::string kopf =
        "\r\nWriting new user to the database...\r\n\r\n\r\nOne or more entries may already exist in the database."
        "\r\n\r\nThe database returned the following error:\r\n\r\n";
    EXPECT_EQ(out.rfind(kopf, 0), 0u) << out;
    EXPECT_NE(out.find("doesn't exist\r\nReady.\r\n\r\n", kopf.size()), std::string::npos) << out;
    EXPECT_EQ(window.consoleText().find("Gefundene"), std::string::npos);
}
