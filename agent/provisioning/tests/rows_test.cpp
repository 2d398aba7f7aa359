// The mandatory-field check and the completion of address and folder rows against a real MariaDB.
#include <gtest/gtest.h>

#include "agent/core/datenbank.h"
#include "agent/provisioning/eintraege.h"
#include "agent/provisioning/pflichtfelder.h"
#include "platform/database/database.h"
#include "tests/agent/test_agent.h"

using namespace ravelin::test;
using Lines = std::vector<std::string>;

namespace {

class Rows : public ::testing::Test {
protected:
    void SetUp() override {
        server = MariaDbServer::shared();
        if (server == nullptr) GTEST_SKIP() << "MariaDB not available: " << MariaDbServer::reason();
        server->resetDatabase();
        t.connect(*server);
    }

    MariaDbServer* server = nullptr;
    TestAgent t;
};

std::string missing(const std::string& column) {
    return "Das Feld '" + column +
           "' enthält keine Daten. Dies ist ein Wert, der zwingend erforderlich ist. Der Benutzer "
           "kann nicht angelegt werden. Fehlgeschlagen";
}

std::string noDnsName(const std::string& subject) {
    return subject + " keinen DNS-Namen. Der Benutzer kann nicht angelegt werden. Fehlgeschlagen";
}

TEST_F(Rows, MandatoryFieldsReportEveryEmptyOneInOrder) {
    struct Case {
        const char* name;
        std::string set;  // assignments for the row
        bool passes;
        Lines lines;
    };
    const std::string filled =
        "DomainInExchange='kunde.de', Domain='kunde.de', BenutzerNameInAD='hm', "
        "AngezeigterName='Hans Muster', KontoAnmeldeName='hm@kunde.de', Vorname='Hans', "
        "Nachname='Muster'";
    const Case cases[] = {
        {"all filled", filled, true, {}},
        {"blanks count as filled",
         "DomainInExchange='kunde.de', Domain='kunde.de', BenutzerNameInAD=' ', AngezeigterName='  ', "
         "KontoAnmeldeName=' ', Vorname=' ', Nachname='   '",
         true,
         {}},
        {"blank domains are filled but no DNS names",
         "DomainInExchange=' ', Domain=' ', BenutzerNameInAD='hm', AngezeigterName='Hans Muster', "
         "KontoAnmeldeName='hm@kunde.de', Vorname='Hans', Nachname='Muster'",
         false,
         {noDnsName("Die Felder 'DomainInExchange' und 'Domain' enthalten")}},
        {"a path in Domain", "DomainInExchange='kunde-01.test', Domain='kunde-01.test\\\\evil', "
         "BenutzerNameInAD='hm', AngezeigterName='Hans Muster', KontoAnmeldeName='hm@kunde.de', "
         "Vorname='Hans', Nachname='Muster'",
         false,
         {noDnsName("Das Feld 'Domain' enthält")}},
        {"an empty column and a bad domain: each its line",
         "DomainInExchange='kunde.de/../andere.de', Domain='kunde.de', BenutzerNameInAD='hm', "
         "AngezeigterName='Hans Muster', KontoAnmeldeName='hm@kunde.de', Vorname='Hans'",
         false,
         {missing("Nachname"), noDnsName("Das Feld 'DomainInExchange' enthält")}},
        {"an internationalised domain", "DomainInExchange='bäckerei.de', Domain='bäckerei.de', "
         "BenutzerNameInAD='hm', AngezeigterName='Hans Muster', KontoAnmeldeName='hm@kunde.de', "
         "Vorname='Hans', Nachname='Muster'",
         true,
         {}},
        {"Domain and Nachname empty",
         "DomainInExchange='kunde.de', BenutzerNameInAD='hm', AngezeigterName='Hans Muster', "
         "KontoAnmeldeName='hm@kunde.de', Vorname='Hans'",
         false,
         {missing("Domain"), missing("Nachname")}},
        {"all seven empty", "Server='10.0.0.5'", false,
         {missing("DomainInExchange"), missing("Domain"), missing("BenutzerNameInAD"),
          missing("AngezeigterName"), missing("KontoAnmeldeName"), missing("Vorname"),
          missing("Nachname")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server->sql("delete from User where ID=101; insert into User set ID=101, " + c.set);
        t.selectUser(101);
        EXPECT_EQ(kwm::fncPflichtfelderPruefen(t.agent), c.passes);
        EXPECT_EQ(t.takeLines(), c.lines);
    }
}

TEST_F(Rows, FieldIsEmptyOnlyForNullOrEmptyText) {
    const std::pair<const char*, bool> cases[] = {
        {"NULL", true}, {"''", true}, {"' '", false}, {"'Text'", false}};
    long id = 200;
    for (const auto& [value, empty] : cases) {
        SCOPED_TRACE(value);
        ++id;
        server->sql("insert into User set ID=" + std::to_string(id) + ", KontoAnmeldeName='k" +
                    std::to_string(id) + "', DomainBeschreibung=" + value);
        t.selectUser(id);
        EXPECT_EQ(kwm::fncFeldLeer(t.agent, "DomainBeschreibung"), empty);
    }
    EXPECT_THROW(kwm::fncFeldLeer(t.agent, "KeineSolcheSpalte"), platform::Error);
    EXPECT_TRUE(t.takeLines().empty());
}

// The account of every case: ID 7 of this server, matched by DomainInExchange 'kunde.de',
// written and renamed with Domain 'kunde-web.de'.
TEST_F(Rows, AddressAndFolderRowsAreLoadedReportedAndPutInOrder) {
    struct Case {
        const char* name;
        const char* nurRD;  // SQL literal
        int publicFolder;
        int minor;
        std::string setup;
        Lines lines;
        Lines loadedFolders;     // Ordner of ADOConnOeffentlicheOrdner's rows afterwards
        long loadedAddresses;    // rows of ADOConnEmail afterwards
        std::string folderRows;  // all OeffentlicheOrdner rows afterwards (ID Ordner Domain Server), by LFD
    };
    const std::string taken =
        "insert into OeffentlicheOrdner (LFD, ID, Ordner, Domain, Server) values "
        "(101, 90, 'kunde-web.de', 'andere.de', '10.0.0.5'), "
        "(102, 91, 'kunde-web.de1', 'dritte.de', '10.0.0.5'), "
        "(103, 92, 'kunde-web.de2', 'kunde.de', '10.9.9.9');";
    const std::string takenRows =
        "90\tkunde-web.de\tandere.de\t10.0.0.5\n91\tkunde-web.de1\tdritte.de\t10.0.0.5\n"
        "92\tkunde-web.de2\tkunde.de\t10.9.9.9\n";
    const std::string addresses =
        "insert into Email (ID, Email, Domain, Server) values (7, 'a@kunde.de', 'kunde.de', "
        "'10.0.0.5'), (7, 'b@kunde.de', 'kunde.de', '10.0.0.5'), (7, 'c@kunde.de', 'kunde.de', "
        "'10.9.9.9');";
    const std::string noAddress = "Keine Email Adresse sollte für diesen Account angelegt werden.";
    const std::string zeroFolders =
        "0 öffentliche Ordner für ID: 7 in OeffentlicheOrdner Datenbank hinterlegt.";
    const Case cases[] = {
        {"domain without folders gets one under a free name", "'False'", 1, 0, taken,
         {noAddress,
          "Keine öffentlichen Ordner für ID: 7 in OeffentlicheOrdner Datenbank hinterlegt, neuen "
          "angelegt",
          "Updating Add...", "ID...->7", "Update...", "..complete", "LFD...104",
          "Server...localhost->10.0.0.5", "Ordner...kunde-web.de2", "Domain...->kunde-web.de",
          "Update2...", "..complete"},
         {"kunde-web.de2"},
         0,
         takenRows + "7\tkunde-web.de2\tkunde-web.de\t10.0.0.5\n"},
        {"no public folder wanted", "'False'", 0, 0, addresses,
         {"2 Email Adressen für ID: 7 in Email Datenbank hinterlegt."},
         {},
         2,
         ""},
        {"remote-desktop account", "'True'", 1, 0,
         "insert into Email (ID, Email, Domain, Server) values (7, 'a@kunde.de', 'kunde.de', "
         "'10.0.0.5'), (7, 'c@kunde.de', 'kunde.de', '10.9.9.9');",
         {"1 Email Adresse für ID: 7 in Email Datenbank hinterlegt.", zeroFolders},
         {},
         1,
         ""},
        {"NurRDBenutzer NULL counts as having folders", "NULL", 1, 0, "",
         {noAddress, zeroFolders},
         {},
         0,
         ""},
        {"one folder row", "'False'", 1, 0,
         "insert into OeffentlicheOrdner (LFD, ID, Ordner, Domain, Server) values "
         "(101, 7, 'alt', 'kunde.de', '10.0.0.5');",
         {noAddress, "1 öffentlicher Ordner für ID: 7 in OeffentlicheOrdner Datenbank hinterlegt."},
         {"alt"},
         0,
         "7\tkunde-web.de\tkunde.de\t10.0.0.5\n"},
        {"three folder rows are renamed, the loaded rows keep their names", "'False'", 1, 0,
         "insert into OeffentlicheOrdner (LFD, ID, Ordner, Domain, Server) values "
         "(103, 7, 'c', 'kunde.de', '10.0.0.5'), (101, 5, 'a', 'kunde.de', '10.0.0.5'), "
         "(102, 6, 'b', 'kunde.de', '10.0.0.5'), (104, 8, 'x', 'kunde.de', '10.9.9.9');",
         {noAddress, "3 öffentliche Ordner für ID: 7 in OeffentlicheOrdner Datenbank hinterlegt."},
         {"a", "b", "c"},
         0,
         "5\tkunde-web.de\tkunde.de\t10.0.0.5\n6\tkunde-web.de\tkunde.de\t10.0.0.5\n"
         "7\tkunde-web.de\tkunde.de\t10.0.0.5\n8\tx\tkunde.de\t10.9.9.9\n"},
        {"minor 1 only loads", "'False'", 1, 1, taken + addresses, {}, {}, 2, takenRows},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server->sql(
            "delete from User where ID=7; delete from Email; delete from OeffentlicheOrdner; "
            "alter table OeffentlicheOrdner auto_increment=1; "
            "insert into User set ID=7, DomainInExchange='kunde.de', Domain='kunde-web.de', "
            "KontoAnmeldeName='hm', Server='10.0.0.5', NurRDBenutzer=" +
            std::string(c.nurRD) + ", PublicFolder=" + std::to_string(c.publicFolder) + "; " +
            c.setup);
        t.agent.version.minor = c.minor;
        t.selectUser(7);

        kwm::prcEmailUndOrdnerEintraegePruefen(t.agent);

        EXPECT_EQ(t.takeLines(), c.lines);
        auto& folders = t.agent.state.ADOConnOeffentlicheOrdner->AdoRst;
        Lines loaded;
        for (folders.moveFirst(); !folders.eof(); folders.moveNext())
            loaded.push_back(folders.field("Ordner").text());
        EXPECT_EQ(loaded, c.loadedFolders);
        EXPECT_EQ(t.agent.state.ADOConnEmail->AdoRst.recordCount(), c.loadedAddresses);
        EXPECT_EQ(server->sql("select ID, Ordner, Domain, Server from OeffentlicheOrdner order by LFD"),
                  c.folderRows);
    }
}

TEST_F(Rows, FolderNameCountsUpPastNamesOfThisServerOnly) {
    server->sql(
        "insert into OeffentlicheOrdner (ID, Ordner, Domain, Server) values "
        "(1, 'f', 'a.de', '10.0.0.5'), (2, 'f1', 'b.de', '10.0.0.5'), (3, 'f2', 'c.de', "
        "'10.9.9.9'), (4, 'g''s', 'd.de', '10.0.0.5');");
    const std::pair<std::string, std::string> cases[] = {
        {"f", "f2"}, {"neu", "neu"}, {"g's", "g's1"}};
    for (const auto& [name, expected] : cases) {
        std::string argument = name;
        EXPECT_EQ(kwm::fncOrdnerNameEindeutig(t.agent, argument), expected);
        EXPECT_EQ(argument, expected);
    }
}

// A row whose addresses cannot be read must not be set up as one without addresses.
TEST_F(Rows, FailedSelectionIsReportedOnceAndRaised) {
    server->sql(
        "insert into User set ID=7, DomainInExchange='kunde.de', Domain='kunde.de', "
        "KontoAnmeldeName='hm', Server='10.0.0.5'; drop table email;");
    t.selectUser(7);
    try {
        kwm::prcEmailUndOrdnerEintraegePruefen(t.agent);
        ADD_FAILURE() << "the failed selection was not raised";
    } catch (const platform::Error& e) {
        EXPECT_EQ(e.description(), "Table 'exchange.email' doesn't exist");
    }
    const Lines lines = t.takeLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "select * from Email where Server=? and ID=?");
    EXPECT_EQ(lines[2].rfind("Fehler beim SQL:", 0), 0u);
    EXPECT_EQ(server->sql("select count(*) from OeffentlicheOrdner"), "0\n");
}

}  // namespace
