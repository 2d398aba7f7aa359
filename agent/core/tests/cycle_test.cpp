#include "agent/core/cycle.h"

#include <ldap.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <sstream>
#include <vector>

#include "agent/core/main_form.h"
#include "agent/core/schema.h"
#include "platform/database/database.h"
#include "platform/directory/internal.h"
#include "tests/agent/agent_fixture.h"

using namespace kwm;

namespace {

class Cycle : public ravelin::test::AgentTest {
protected:
    void SetUp() override {
        AgentTest::SetUp();
        if (IsSkipped()) return;
        agent.timeText = [] { return std::string("31.12.2026 09:10:34"); };
        connectAgent();
        db->sql("DELETE FROM `config`; DELETE FROM `User`;");

        ravelin::test::writeScript(program.path() / "net", "echo \"$*\" >> '" + (program.path() / "net.log").string() + "'");
        ravelin::test::writeScript(program.path() / "power", "echo \"$*\" >> '" + (program.path() / "power.log").string() + "'");
        setenv("KWM_SYSTEM_DIR", program.path().c_str(), 1);
        setenv("KWM_POWER_COMMAND", (program.path() / "power").c_str(), 1);
    }

    void addUser(int id, const std::string& server, const std::string& angelegt, const std::string& ordner = "''",
                 const std::string& strasse = "") {
        db->sql("INSERT INTO `User` (ID, Server, Angelegt, OrdnerRechteAngelegt, Strasse, KontoAnmeldeName, "
                "BenutzerNameInAD, DomainInExchange) VALUES (" +
                std::to_string(id) + ",'" + server + "'," + angelegt + "," + ordner + "," +
                (strasse.empty() ? "NULL" : "'" + strasse + "'") + ",'login" + std::to_string(id) + "','user" +
                std::to_string(id) + "','dom" + std::to_string(id) + ".test')");
    }

    /// Plugs in recording row steps: the check and the set-up answer from the given sets.
    void recordRows(std::vector<int> failCheck = {}, std::vector<int> failSetup = {}) {
        auto id = [this] { return std::stoi(agent.state.ADOConnUser->AdoRst.field("id").text()); };
        auto in = [](const std::vector<int>& v, int x) { return std::find(v.begin(), v.end(), x) != v.end(); };
        agent.rowSteps.fncPflichtfelderPruefen = [=, this](Agent&) {
            checked.push_back(id());
            return !in(failCheck, id());
        };
        agent.rowSteps.BenutzerUndDomaeneEinrichten = [=](Agent&) { return !in(failSetup, id()); };
        agent.rowSteps.acceptedDomain = [this](Agent&, const std::string& d) { acceptedDomains.push_back(d); };
        agent.rowSteps.recipientPolicies = [this](Agent&) { ++policyRuns; };
        agent.rowSteps.prcBenutzerLoeschen = [this](Agent&, const std::string& n, const std::string& d) {
            deleted.push_back(n + "@" + d);
            return true;
        };
    }

    std::string column(const std::string& col, int id) {
        return db->sql("SELECT IFNULL(" + col + ",'NULL') FROM `User` WHERE ID=" + std::to_string(id));
    }

    std::vector<int> checked;
    std::vector<std::string> acceptedDomains, deleted;
    int policyRuns = 0;
};

TEST_F(Cycle, OnlyTheFirstServerRequestIsServed) {
    struct Case {
        std::vector<std::pair<const char*, const char*>> rows;  // Funktion, Wert of this server
        const char* served;                                     // console line of the served request
        const char* after;                                      // Funktion:Wert of every row, in order
        const char* net;                                        // first net command, "" for none
        bool reboot;
    } cases[] = {
        {{{"SERVERHOLD", "1"}}, "EXCHANGE GESTOPPT (DB = 2)", "SERVERHOLD:2\n", "stop MSExchangeES", false},
        {{{"SERVERHOLD", "3"}}, "EXCHANGE GESTARTET (DB = 0)", "SERVERHOLD:0\n", "start MSExchangeES", false},
        {{{"SERVERNEUSTART", "1"}}, "WENN SIE DIESE INFO SEHEN, IST DER NEUSTART PROZESS IM GANG.",
         "SERVERNEUSTART:0\n", "stop MSExchangeES", true},
        {{{"SERVERNEUSTART", "1"}, {"SERVERHOLD", "3"}, {"SERVERHOLD", "1"}}, "EXCHANGE GESTOPPT (DB = 2)",
         "SERVERNEUSTART:1\nSERVERHOLD:3\nSERVERHOLD:2\n", "stop MSExchangeES", false},
        {{{"SERVERNEUSTART", "1"}, {"SERVERHOLD", "3"}}, "EXCHANGE GESTARTET (DB = 0)",
         "SERVERNEUSTART:1\nSERVERHOLD:0\n", "start MSExchangeES", false},
    };
    for (const auto& c : cases) {
        db->sql("DELETE FROM `config`; DELETE FROM `User`;");
        std::filesystem::remove(program.path() / "net.log");
        std::filesystem::remove(program.path() / "power.log");
        for (const auto& [f, w] : c.rows)
            db->sql(std::string("INSERT INTO `config` (Funktion, Wert, Server) VALUES ('") + f + "','" + w +
                    "','10.0.0.5')");
        db->sql("INSERT INTO `config` (Funktion, Wert, Server) VALUES ('SERVERHOLD','1','other')");
        addUser(1, "10.0.0.5", "''");
        recordRows();
        window.setConsoleText("");
        start(agent);
        EXPECT_TRUE(consoleHas(c.served)) << c.served;
        EXPECT_FALSE(consoleHas("Gefundene Datens\u00e4tze")) << "a served request ends the cycle";
        EXPECT_FALSE(agent.state.varThreadKontrolle);
        EXPECT_EQ(db->sql("SELECT CONCAT(Funktion,':',Wert) FROM `config` WHERE Server='10.0.0.5' ORDER BY Counter"),
                  c.after);
        const std::string net = ravelin::test::readFile(program.path() / "net.log");
        EXPECT_EQ(net.substr(0, net.find('\n')), c.net);
        EXPECT_EQ(ravelin::test::readFile(program.path() / "power.log"), c.reboot ? "reboot --ignore-inhibitors\n" : "");
        EXPECT_TRUE(checked.empty());
    }
}

TEST_F(Cycle, ServicesStopAndStartInTheSameOrder) {
    db->sql("INSERT INTO `config` (Funktion, Wert, Server) VALUES ('SERVERHOLD','1','10.0.0.5')");
    start(agent);
    db->sql("UPDATE `config` SET Wert='3'");
    start(agent);
    const std::string order = "MSExchangeES\nIMAP4Svc\nPOP3Svc\nRESvc\nMSExchangeSRS\nMSExchangeMGMT\nMSExchangeMTA\n"
                              "MSExchangeIS /Y\nMSExchangeSA /Y\n";
    std::string expected;
    for (const char* verb : {"stop ", "start "}) {
        std::istringstream lines(order);
        for (std::string l; std::getline(lines, l);) expected += verb + l + "\n";
    }
    EXPECT_EQ(ravelin::test::readFile(program.path() / "net.log"), expected);
    EXPECT_TRUE(consoleHas("net stop MSExchangeIS   /Y")) << "the console shows the command without its folder";
}

TEST_F(Cycle, RowsAreSelectedByModeAndServer) {
    addUser(1, "10.0.0.5", "''");
    addUser(2, "10.0.0.5", "' '");
    addUser(3, "10.0.0.5", "NULL");
    addUser(4, "10.0.0.6", "''");                       // another server
    addUser(5, "10.0.0.5", "'True'", "''");              // folders to do
    addUser(6, "10.0.0.5", "'True'", "'True'");          // done
    addUser(7, "10.0.0.5", "'True'", "NULL", "K");       // console tool row
    struct Case {
        int minor;
        std::vector<int> ids;
    } cases[] = {{0, {1, 2, 3}}, {1, {5, 7}}, {4, {7}}};
    for (const auto& c : cases) {
        Agent a(window, dialogs, Version{4, c.minor, 28}, "KWM", "");
        a.timeText = agent.timeText;
        a.state = agent.state;
        std::swap(agent.state.ADOConnUser, a.state.ADOConnUser);
        std::vector<int> seen;
        a.rowSteps.fncPflichtfelderPruefen = [&seen](Agent& x) {
            seen.push_back(std::stoi(x.state.ADOConnUser->AdoRst.field("ID").text()));
            return true;
        };
        a.rowSteps.BenutzerUndDomaeneEinrichten = [](Agent&) { return true; };
        start(a);
        EXPECT_EQ(seen, c.ids) << "minor " << c.minor;
        std::swap(agent.state.ADOConnUser, a.state.ADOConnUser);
    }
    EXPECT_TRUE(consoleHas("Bearbeite Datensatz 3 von insgesamt 3. Datensatz-ID ist: 3"));
}

TEST_F(Cycle, FailedRowsAreMarked) {
    addUser(1, "10.0.0.5", "''");  // check fails
    addUser(2, "10.0.0.5", "''");  // set-up fails
    addUser(3, "10.0.0.5", "''");  // done
    recordRows({1}, {2});
    agent.state.Exchange2007 = true;
    start(agent);
    EXPECT_EQ(column("Angelegt", 1), "False\n");
    EXPECT_EQ(column("Anlegedatum", 1), "2026-12-31 09:10:34\n");
    EXPECT_EQ(column("Angelegt", 2), "False\n");
    EXPECT_EQ(column("Angelegt", 3), "\n");
    EXPECT_FALSE(consoleHas("Datensatz-ID: 1 konnte"));
    EXPECT_TRUE(consoleHas("Der Benutzer 'user2' mit Datensatz-ID: 2 konnte nicht angelegt werden. Fehlgeschlagen"));
    EXPECT_EQ(acceptedDomains, (std::vector<std::string>{"dom2.test", "dom3.test"}))
        << "every checked row on the 2007 path, also a failed one";
    EXPECT_EQ(policyRuns, 0) << "no recipient policies on the 2007 path";
}

TEST_F(Cycle, WhatACycleLearntIsForgottenWhenTheNextStarts) {
    addUser(1, "10.0.0.5", "''");
    addUser(2, "10.0.0.5", "''");
    recordRows();
    std::vector<bool> known;
    agent.rowSteps.BenutzerUndDomaeneEinrichten = [&known](Agent& a) {
        known.push_back(a.knowledge.knows("OU=kunde.de,DC=example,DC=test"));
        a.knowledge.learn("ou=KUNDE.DE,dc=example,dc=test");
        return true;  // the rows stay waiting for the next cycle
    };
    start(agent);
    start(agent);
    EXPECT_EQ(known, (std::vector<bool>{false, true, false, true}));
}

TEST_F(Cycle, AnErrorFailsItsRowAloneUnlessAServerWasAway) {
    using Raise = std::function<void(Agent&)>;
    struct Case {
        const char* what;
        Raise raise;         // what row 2's set-up runs into
        bool serverFailure;  // the cycle ends with row 2 waiting
        const char* line;    // the failure line of row 2
    } cases[] = {
        {"refused value", [](Agent&) { throw platform::Error(53, "File not found"); }, false,
         "Datensatz-ID: 2 konnte nicht angelegt werden (File not found). Fehlgeschlagen"},
        {"any exception", [](Agent&) { throw std::runtime_error("kaputt"); }, false,
         "Datensatz-ID: 2 konnte nicht angelegt werden (kaputt). Fehlgeschlagen"},
        {"database away",
         [](Agent&) { throw platform::database::ConnectionFailure(-2147467259, "Lost connection to server during query"); },
         true, ""},
        {"directory down", [](Agent&) { throw platform::directory::detail::ldapError(LDAP_SERVER_DOWN); }, true, ""},
        {"directory time limit", [](Agent&) { throw platform::directory::detail::ldapError(LDAP_TIMEOUT); }, true, ""},
        {"statement failure swallowed by a step",
         [](Agent& a) {
             // as a statement helper records a statement that failed for its server
             a.state.ADOConnTemp->Fehler = std::make_exception_ptr(
                 platform::database::ConnectionFailure(-2147467259, "Can't connect to server on '127.0.0.1' (111)"));
             throw platform::Error(3704, "Operation is not allowed when the object is closed.");
         },
         true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        db->sql("DELETE FROM `User`;");
        for (int id : {1, 2, 3}) addUser(id, "10.0.0.5", "''");
        recordRows();
        std::vector<int> setUp;
        agent.rowSteps.BenutzerUndDomaeneEinrichten = [&](Agent& a) {
            auto& rs = a.state.ADOConnUser->AdoRst;
            const int id = std::stoi(rs.field("id").text());
            setUp.push_back(id);
            if (id == 2) {
                rs.field("Vorname") = "halb";  // a change of the failed set-up is not saved
                c.raise(a);
            }
            rs.field("Angelegt") = "True";
            rs.updateBatch();
            return true;
        };
        window.setConsoleText("");
        bool left = false;
        try {
            start(agent);
        } catch (const std::exception&) {
            left = true;
        }
        EXPECT_EQ(left, c.serverFailure);
        EXPECT_NE(column("Vorname", 2), "halb\n");
        if (c.serverFailure) {
            EXPECT_EQ(setUp, (std::vector<int>{1, 2}));
            EXPECT_EQ(column("Angelegt", 2), "\n") << "the row waits for the next cycle";
            EXPECT_FALSE(consoleHas("Fehlgeschlagen"));
            EXPECT_EQ(policyRuns, 0);
            agent.state.varThreadKontrolle = false;
        } else {
            EXPECT_EQ(setUp, (std::vector<int>{1, 2, 3}));
            EXPECT_EQ(column("Angelegt", 2), "False\n");
            EXPECT_EQ(column("Anlegedatum", 2), "2026-12-31 09:10:34\n");
            EXPECT_EQ(column("Angelegt", 3), "True\n");
            EXPECT_TRUE(consoleHas(c.line)) << console();
            EXPECT_EQ(policyRuns, 1) << "the closing steps run after a failed row";
            EXPECT_TRUE(consoleHas("Ende der Abarbeitung"));
        }
        policyRuns = 0;
    }
}

TEST_F(Cycle, NoWaitingRows) {
    recordRows();
    start(agent);
    EXPECT_TRUE(consoleHas("Gefundene Datens\u00e4tze: 0"));
    EXPECT_TRUE(consoleHas("Es wurden keine zu aktualisierenden Datens\u00e4tze gefunden. "));
    EXPECT_TRUE(consoleHas("Anfang der Abarbeitung: 31.12.2026 09:10:34"));
    EXPECT_TRUE(consoleHas("Ende der Abarbeitung   : 31.12.2026 09:10:34"));
    EXPECT_EQ(policyRuns, 0);
    addUser(1, "10.0.0.5", "''");
    start(agent);
    EXPECT_EQ(policyRuns, 1) << "rows found on the 2003 path bring the policies up to date";
    EXPECT_TRUE(window.controlEnabled(Control::cmdStart));
}

TEST_F(Cycle, MarkedAccountsAreDeletedInMinorOne) {
    addUser(1, "10.0.0.5", "'kill'");
    addUser(2, "10.0.0.5", "'Kill'");
    addUser(3, "10.0.0.6", "'kill'");
    Agent pxr(window, dialogs, Version{4, 1, 28}, "PXR", "");
    pxr.timeText = agent.timeText;
    pxr.state = agent.state;
    std::vector<std::string> gone;
    pxr.rowSteps.prcBenutzerLoeschen = [&gone](Agent&, const std::string& n, const std::string& d) {
        gone.push_back(n + "@" + d);
        return true;
    };
    start(pxr);
    EXPECT_EQ(gone, (std::vector<std::string>{"user1@dom1.test", "user2@dom2.test"}));
    EXPECT_EQ(column("Angelegt", 1), "Del\n");
    EXPECT_EQ(column("Angelegt", 2), "Del\n");
    EXPECT_EQ(column("Angelegt", 3), "kill\n");
    EXPECT_TRUE(consoleHas("Gefundene zu l\u00f6schende Benutzer: 2"));
    EXPECT_TRUE(consoleHas("Gefundene Datens\u00e4tze: 0")) << "deletion runs also when no rows wait";
}

}  // namespace
