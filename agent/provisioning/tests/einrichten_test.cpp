// The set-up of one row by mode on a private slapd (with a mail organisation) and MariaDB.
#include "agent/provisioning/einrichten.h"

#include "agent/provisioning/eintraege.h"
#include "platform/registry/registry.h"
#include "tests/agent/agent_fixture.h"

using namespace kwm;
namespace reg = platform::registry;

namespace {

// The directory is built with this name and the agent's state repeats it, so the address list path
// expected further down has to contain it too.
const char* const kOrg = "Hosting AG";

// A test calls row(), then einrichten() with a mode, then reads the result back through column(),
// account(), the console or the mail log. The row is ID 7 throughout, so a second row() needs the
// first one deleted.
class Einrichten : public ravelin::test::AgentTest {
protected:
    void SetUp() override {
        AgentTest::SetUp();
        // A skip raised in the base SetUp only leaves that function. Without this return the lines
        // below would go on and use services that did not start.
        if (IsSkipped()) return;
        if (!useDirectory({.organisation = kOrg, .server = "localhost", .ldif = {}})) GTEST_SKIP() << slapd->reason();
        connectAgent();
        // The write-back stores the time as the row's date: it must be one.
        agent.timeText = [] { return std::string("31.12.2026 09:10:34"); };
        auto& s = agent.state;
        // Must equal the Server value that row() inserts, since the row is meant to belong to this
        // server.
        s.BriskoServerIP = "127.0.0.1";
        s.varOrganisation = s.BriskoOrganisation = kOrg;
        s.varDCDCDC = slapd->suffix();
        s.varMailboxStoreQuota = s.varMailboxOverQuotaLimit = s.varMailboxHardLimit = "1000";
        const char* key = "SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ComputerName";
        // A fatal failure in SetUp keeps the test body from running, so no test starts with the
        // computer name half written.
        ASSERT_EQ(reg::createKey(reg::Hive::LocalMachine, key), reg::ERROR_SUCCESS);
        ASSERT_EQ(reg::setValue(reg::Hive::LocalMachine, key, "ComputerName", reg::REG_SZ,
                                reg::wideStringData("localhost")),
                  reg::ERROR_SUCCESS);
        mailLog = program.path() / "mail.log";
        // The script appends its arguments to the log and drains its input, so whoever pipes the
        // message in does not meet a closed pipe.
        ravelin::test::writeScript(program.path() / "mailer", "echo \"$*\" >> '" + mailLog.string() + "'; cat >/dev/null");
        agent.settings.mailerProgram = (program.path() / "mailer").string();
        db->sql("DELETE FROM `User`");
    }

    /// A waiting row of this server, standing as the current record of ADOConnUser with its
    /// address and folder rows loaded, as the cycle hands it over.
    void row(const std::string& login, const std::string& domain, const std::string& extra = "") {
        db->sql("INSERT INTO `User` (ID, Server, KontoAnmeldeName, BenutzerNameInAD, Vorname, Nachname, "
                "AngezeigterName, DomainInExchange, Domain, Strasse" +
                std::string(extra.empty() ? "" : ", externeEmail, passworttext") + ") VALUES (7, '127.0.0.1', '" +
                login + "', 'Anna Muster', 'Anna', 'Muster', 'Anna Muster', '" + domain + "', '" + domain +
                "', 'K'" + extra + ")");
        // The insert has to come first, because this query makes the new row the current record
        // that einrichten() later passes on.
        Abfrage(agent, "select * from User where ID=7", *agent.state.ADOConnUser);
        prcEmailUndOrdnerEintraegePruefen(agent);
    }
    bool einrichten(int minor) {
        // The minor version selects the mode: 0 creates the account, 1 handles the public folders
        // and 4 is the console tool.
        agent.version.minor = minor;
        return BenutzerUndDomaeneEinrichten(agent, *agent.state.ADOConnUser);
    }
    // IFNULL keeps an SQL NULL, read as "NULL\n", apart from an empty string, read as "\n".
    std::string column(const std::string& c) { return db->sql("SELECT IFNULL(" + c + ",'NULL') FROM `User` WHERE ID=7"); }
    // The name matches the BenutzerNameInAD that row() inserts. A missing entry raises
    // platform::Error, which the mode 1 test relies on.
    platform::directory::Object account(const std::string& domain) {
        return platform::directory::GetObject("LDAP://CN=Anna Muster,OU=" + domain + "," + slapd->suffix());
    }

    // The file comes into being with the mailer's first run, so its absence proves that no mail
    // was sent.
    std::filesystem::path mailLog;
};

// 57 and 64 are the longest accepted lengths, 58 and 65 the first refused ones. The last case
// breaks both limits and expects both messages, so the first failure must not end the checking.
TEST_F(Einrichten, LengthLimitsOfLoginAndDomain) {
    struct Case {
        size_t login, domain;
        bool passes;
        std::vector<const char*> lines;
    } cases[] = {
        {57, 64, true, {}},
        {58, 10, false, {"' ist zu lang. Maximale L\u00e4nge Vorname=28"}},
        {10, 65, false, {"' ist zu lang. Maximale L\u00e4nge des Domainnamens"}},
        {58, 65, false, {"Maximale L\u00e4nge Vorname=28", "Maximale L\u00e4nge des Domainnamens"}},
    };
    // The schema's login column holds 50 characters; a front end that widened it can send more.
    db->sql("ALTER TABLE `User` MODIFY KontoAnmeldeName varchar(100) NOT NULL default ''");
    for (const auto& c : cases) {
        // row() inserts ID 7 again and its completion step adds folder rows, so both tables are
        // emptied between cases.
        db->sql("DELETE FROM `User`; DELETE FROM `OeffentlicheOrdner`;");
        window.setConsoleText("");
        // The suffix takes five characters: 64 gives 59 times 'd' plus ".test". A length below
        // five would wrap around.
        const std::string domain = std::string(c.domain - 5, 'd') + ".test";
        row(std::string(c.login, 'l'), domain);
        EXPECT_EQ(einrichten(0), c.passes) << c.login << "/" << c.domain;
        EXPECT_EQ(column("Angelegt"), c.passes ? "True\n" : "\n") << "a failed check writes nothing";
        size_t at = 0;
        for (const char* line : c.lines) {
            // Searching on from the previous hit enforces the order. After a miss the position is
            // npos, so the remaining lines fail as well.
            at = console().find(line, at);
            EXPECT_NE(at, std::string::npos) << line << " in order";
        }
    }
}

TEST_F(Einrichten, ProvisioningAgentCreatesAndMarksTheRow) {
    row("anna", "kunde.test", ", 'anna@extern.test', 'Ihr Zugang'");
    ASSERT_TRUE(einrichten(0));
    EXPECT_EQ(column("Angelegt"), "True\n");
    EXPECT_NE(column("Anlegedatum"), "NULL\n");
    EXPECT_EQ(column("Strasse"), "K\n") << "only the console tool's run clears the marker";
    EXPECT_TRUE(consoleHas("Datenbank wurde auf Angelegt gesetzt bei ID: 7. OK"));
    auto user = account("kunde.test");
    EXPECT_EQ(user.Get("msExchUseOAB"), "CN=kunde.test,CN=Offline Address Lists,CN=Address Lists Container,CN=" +
                                            std::string(kOrg) + ",CN=Microsoft Exchange,CN=Services,CN=Configuration," +
                                            slapd->suffix());
    // Comparing the whole file also shows that the mailer ran just once, with these two arguments.
    EXPECT_EQ(ravelin::test::readFile(mailLog), "email anna@extern.test\n") << "the access-data mail went out";
}

TEST_F(Einrichten, AccessDataMailNeedsAnAddress) {
    row("anna", "kunde.test", ", '   ', 'Ihr Zugang'");
    ASSERT_TRUE(einrichten(0));
    EXPECT_FALSE(std::filesystem::exists(mailLog)) << "blanks are no address";

    // The column can go because row() without extra does not name it.
    db->sql("DELETE FROM `User`; ALTER TABLE `User` DROP COLUMN passworttext");
    row("anna", "kunde.test");
    EXPECT_TRUE(einrichten(0)) << "a database without the column sends no mail and raises nothing";
    EXPECT_FALSE(std::filesystem::exists(mailLog));
}

TEST_F(Einrichten, ConsoleToolClearsItsMarkerOnly) {
    row("anna", "kunde.test");
    ASSERT_TRUE(einrichten(4));
    EXPECT_EQ(column("Strasse"), "\n");
    // The success line checked below is the same as in mode 0, so only the columns tell which mode
    // has written.
    EXPECT_EQ(column("Angelegt"), "\n");
    EXPECT_EQ(column("OrdnerRechteAngelegt"), "\n");
    EXPECT_TRUE(consoleHas("Datenbank wurde auf Angelegt gesetzt bei ID: 7. OK"));
}

TEST_F(Einrichten, PublicFolderAgentLeavesTheAccountAlone) {
    row("anna", "kunde.test");
    db->sql("DELETE FROM `OeffentlicheOrdner`");
    // Deleting the rows does not touch the record set already loaded by row(). A query that
    // matches nothing replaces it with an empty one.
    AbfrageQuiet(agent, "select * from OeffentlicheOrdner where 1=0", *agent.state.ADOConnOeffentlicheOrdner);
    ASSERT_TRUE(einrichten(1));
    EXPECT_TRUE(consoleHas("Keine \u00f6ffentlichen Ordner aus der OeffentlicheOrdner Datenbank f\u00fcr diesen Benutzer gesetzt."));
    EXPECT_EQ(column("OrdnerRechteAngelegt"), "True\n");
    EXPECT_EQ(column("Angelegt"), "\n");
    EXPECT_THROW(account("kunde.test"), platform::Error) << "mode 1 creates no account";
}

// The counterpart to the empty folder list: here one folder row exists, its creation is reported
// as not done, and the run still goes on to the permissions and marks the row.
TEST_F(Einrichten, FolderThatCannotBeMadeStillGetsItsRights) {
    row("anna", "kunde.test");  // the completion gave the domain one folder row
    ASSERT_TRUE(einrichten(1));
    EXPECT_TRUE(consoleHas("\u00d6ffentlicher Hauptordner 'kunde.test' wurde nicht angelegt. Ggf. war Ordner bereits vorhanden."));
    EXPECT_TRUE(consoleHas("Starting ACL Folger Permission..."));
    EXPECT_TRUE(consoleHas("\u00d6ffentliche Ordner aus der OeffentlicheOrdner Datenbank f\u00fcr diesen Benutzer gesetzt."));
    EXPECT_EQ(column("OrdnerRechteAngelegt"), "True\n");
}

}  // namespace
