/*
 * Runs prcProgrammStart against a test database and looks at the state, window, dialogs and
 * registry it leaves. Each Run is one program run with a window, dialogs and agent of its own,
 * while INI file, registry and database are shared by the runs of a test, so a second Run shows
 * what the first one made lasting. ends() tells a start that ended the program from one that
 * carried on. The directory tests remove the fixed naming context, so that a slapd server answers
 * instead.
 */
#include "agent/core/startup.h"

#include "agent/core/main_form.h"
#include "agent/core/settings.h"
#include "tests/agent/agent_fixture.h"

using namespace kwm;
using platform::dialogs::AskedDialog;
using platform::dialogs::vbNo;
using platform::dialogs::vbYes;

namespace {

class Startup : public ravelin::test::AgentTest {
protected:
    /// One program run with its own window and dialogs.
    struct Run {
        // Window and dialogs stand before the agent because members are constructed in this order
        // and the agent's constructor is handed both.
        HeadlessWindow window;
        platform::dialogs::ScriptedDialogs dialogs;
        Agent agent;
        Run(int minor, const std::string& title, const std::string& commandLine)
            : agent(window, dialogs, Version{4, minor, 28}, title, commandLine) {
            agent.timeText = [] { return std::string("T"); };
            // A fixed naming context lets a start run without a directory server. Tests that have
            // one set this to nullptr.
            agent.rootDseAttribute = [](const std::string&) { return std::string("DC=example,DC=test"); };
        }
        // True if some dialog's prompt begins with the given text. The search is tied to position
        // 0, so a match further inside does not count.
        bool asked(const std::string& start) const {
            for (const auto& a : dialogs.asked())
                if (a.prompt.rfind(start, 0) == 0) return true;
            return false;
        }
    };

    /// The one-time question answered by an earlier start.
    static void answeredBefore() { RegistryStringSchreiben("Software\\Ravelin\\InstallV", "RmFsc2U="); }

    // Only EndProgram counts as an end. Any other exception passes through and fails the test.
    static bool ends(Run& run) {
        try {
            prcProgrammStart(run.agent);
            return false;
        } catch (const EndProgram&) {
            return true;
        }
    }
};

// The organisation is the name right after "Administrative Groups", and it must be followed by a
// further part. In "CN=x,CN=Administrative Groups,CN=Last" nothing comes after "Last", so the
// result is empty.
TEST_F(Startup, DnTextGivesTheOrganisation) {
    struct Case {
        const char* dn;
        const char* organisation;
    } cases[] = {
        {"CN=SRV1,CN=Servers,CN=Erste administrative Gruppe,CN=Administrative Groups,CN=Hosting AG,"
         "CN=Microsoft Exchange,CN=Services,CN=Configuration,DC=example,DC=test",
         "Hosting AG"},
        {"CN=SRV1,CN=Servers,DC=example,DC=test", ""},
        {"CN=x,CN=Administrative Groups,CN=Last", ""},
        {"CN=Administrative Groups", ""},
    };
    for (const auto& c : cases) {
        std::string dn = c.dn;
        EXPECT_EQ(fncOrganisationAusDN(dn), c.organisation) << c.dn;
        // The result keeps its capitals ("Hosting AG") although the argument ends up in lower
        // case, so callers who need the original spelling of the whole name must keep a copy.
        EXPECT_EQ(dn, platform::text::lower(c.dn)) << "the argument is lower-cased in place";
    }
}

// The minor number picks the mode. With 4 the program runs as a console: it uses "localhost" in
// place of the configured server, takes no title and prints no validity report.
TEST_F(Startup, ModesByMinorNumber) {
    struct Case {
        int minor;
        const char* title;
        const char* caption;
        const char* server;
        WindowState state;
    } cases[] = {
        {0, "KWM", "KWM V4.28", "10.0.0.5", WindowState::Minimized},
        {1, "PXR", "KWM \u00d6ffentliche Ordner Rechtevergabe Admin V4.28", "10.0.0.5", WindowState::Minimized},
        {4, "", "Brisko Exchange Admin", "localhost", WindowState::Minimized},
    };
    for (const auto& c : cases) {
        Run run(c.minor, c.title, "");
        ASSERT_FALSE(ends(run)) << c.minor;
        const auto& w = run.window;
        EXPECT_EQ(w.caption(), c.caption) << c.minor;
        EXPECT_EQ(run.agent.state.BriskoServerIP, c.server) << c.minor;
        EXPECT_EQ(run.agent.state.varConsole, c.minor == 4);
        EXPECT_EQ(w.windowState(), c.state);
        EXPECT_EQ(w.timerInterval(Timer::Timer2), 10000);
        EXPECT_TRUE(w.timerEnabled(Timer::Timer2)) << "Automatic run is checked at design";
        EXPECT_FALSE(w.controlVisible(Control::cmdStart));
        EXPECT_EQ(w.controlCaption(Control::cmdEnde), "&Quit");
        EXPECT_EQ(run.agent.state.varTOPLEVEL, "example.test");
        // The path ends with a backslash.
        EXPECT_EQ(run.agent.state.varPfadFuerIni, program.path().string() + "\\");
        // The validity report runs outside the console mode only.
        EXPECT_EQ(run.window.consoleText().find(std::string(104, '-')) != std::string::npos, c.minor != 4);
        if (c.minor == 4) {
            EXPECT_TRUE(run.agent.title.empty());
        }
    }
}

// The second Run gets no scripted answer. It must find the stored one and set the same language
// flag from it, without asking.
TEST_F(Startup, OneTimeQuestionIsAskedOnce) {
    Run first(0, "KWM", "");
    first.dialogs.answerMessage(vbYes);
    ASSERT_FALSE(ends(first));
    EXPECT_TRUE(first.asked("Please press 'yes' if Exchange Server is an English version"));
    EXPECT_FALSE(first.agent.state.varExchangeInstallationIstDeutsch);

    Run second(0, "KWM", "");
    ASSERT_FALSE(ends(second));
    EXPECT_FALSE(second.asked("Please press 'yes'"));
    EXPECT_FALSE(second.agent.state.varExchangeInstallationIstDeutsch);
    EXPECT_EQ(RegistryStringLesen("Software\\Ravelin\\InstallV"), "VHJ1ZQ==") << "plain code of True";
}

// "/nomessage" makes a second KWM end without a question, while PXR asks in spite of it. Where the
// question appears, Yes lets the start go on and No ends it.
TEST_F(Startup, SecondInstance) {
    struct Case {
        const char* title;
        const char* commandLine;
        bool answerYes;
        bool ends;
        bool asked;
    } cases[] = {
        {"KWM", "/nomessage", false, true, false},
        {"KWM", "", false, true, true},
        {"KWM", "", true, false, true},
        {"PXR", "", false, true, true},
        {"PXR", "/nomessage /x", true, false, true},
    };
    // Without this the one-time question would come first and use up the answer meant for the
    // question about the running instance.
    answeredBefore();
    for (const auto& c : cases) {
        Run run(std::string(c.title) == "KWM" ? 0 : 1, c.title, c.commandLine);
        run.agent.otherInstanceRuns = [] { return true; };
        // Queued for the silent case too, where it is simply not used.
        run.dialogs.answerMessage(c.answerYes ? vbYes : vbNo);
        EXPECT_EQ(ends(run), c.ends) << c.title << " " << c.commandLine;
        EXPECT_EQ(run.asked(std::string(c.title) + " is already running on this server."), c.asked)
            << c.title << " " << c.commandLine;
    }
}

TEST_F(Startup, DatabaseFailureAsksAndYesForgetsTheLogin) {
    answeredBefore();
    for (const bool yes : {false, true}) {
        // Host and user stay right, so the server is reached and turns the login down with "Access
        // denied", a text that the dialog has to pass on.
        ini["DatenbankServerPasswort"] = "wrong";
        writeIni();
        // Filled again in each pass, so that an empty value afterwards can only come from this
        // start.
        for (const char* key : {"DatenbankServerIP", "DatenbankServerPasswort", "DatenbankServerBenutzername"})
            RegistryStringSchreiben(std::string("Software\\Ravelin\\") + key, "c3RvcmVk\r\n");
        Run run(0, "KWM", "");
        run.dialogs.answerMessage(yes ? vbYes : vbNo);
        ASSERT_TRUE(ends(run));
        const std::string expected = "An attempt to open a connection to database 'exchange' on " + db->host() +
                                     " failed. Username was '" + db->user() + "'.\r\rThrown error was:\r\r";
        EXPECT_TRUE(run.asked(expected)) << run.dialogs.asked().back().prompt;
        EXPECT_EQ(run.dialogs.asked().back().title, "ATTENTION");
        EXPECT_NE(run.dialogs.asked().back().prompt.find("Access denied"), std::string::npos);
        // Yes drops the stored login, so that it can be entered anew, and No keeps it. The program
        // ends either way.
        EXPECT_EQ(RegistryStringLesen("Software\\Ravelin\\DatenbankServerPasswort").empty(), yes);
    }
}

TEST_F(Startup, SchemaIsCreatedOnlyWhenMissing) {
    Run first(0, "KWM", "");
    ASSERT_FALSE(ends(first));
    const std::string seeded = db->sql("SELECT COUNT(*) FROM `config`");
    ASSERT_NE(seeded, "0\n");
    // One seeded row is taken away as a marker. A start that filled the tables again would bring
    // the count back to its first value; it has to stay one lower.
    db->sql("DELETE FROM `config` LIMIT 1");
    Run second(0, "KWM", "");
    ASSERT_FALSE(ends(second));
    EXPECT_EQ(std::stol(db->sql("SELECT COUNT(*) FROM `config`")), std::stol(seeded) - 1);
}

// With an organisation in the directory, the start finds it there and does not set Exchange2007.
// The naming context must be the suffix of the server.
TEST_F(Startup, OrganisationComesFromTheDirectory) {
    ravelin::test::SlapdServer::Options withOrganisation;
    withOrganisation.organisation = "Hosting AG";
    if (!useDirectory(withOrganisation)) GTEST_SKIP() << slapd->reason();
    Run run(0, "KWM", "");
    run.agent.rootDseAttribute = nullptr;
    ASSERT_FALSE(ends(run));
    EXPECT_FALSE(run.agent.state.Exchange2007);
    EXPECT_EQ(run.agent.state.varOrganisation, "Hosting AG");
    EXPECT_EQ(run.agent.state.varDCDCDC, slapd->suffix());
}

// With no mail server in the directory the start sets Exchange2007 and looks for a known
// organisation name. The first Run finds none and leaves the organisation empty without ending the
// program.
TEST_F(Startup, WithoutMailServersTheOrganisationIsProbed) {
    if (!useDirectory()) GTEST_SKIP() << slapd->reason();
    Run none(0, "KWM", "");
    none.agent.rootDseAttribute = nullptr;
    ASSERT_FALSE(ends(none));
    EXPECT_TRUE(none.agent.state.Exchange2007);
    EXPECT_EQ(none.agent.state.varOrganisation, "");

    auto org = platform::directory::GetObject("LDAP://CN=Microsoft Exchange,CN=Services,CN=Configuration," +
                                              slapd->suffix());
    // Create alone keeps the entry local; SetInfo writes it to the directory, where the next Run
    // can find it.
    org.Create("msExchOrganizationContainer", "CN=First Organization").SetInfo();
    Run probed(0, "KWM", "");
    probed.agent.rootDseAttribute = nullptr;
    ASSERT_FALSE(ends(probed));
    EXPECT_TRUE(probed.agent.state.Exchange2007);
    EXPECT_EQ(probed.agent.state.varOrganisation, "First Organization");
}

// A single start in this mode reads the settings twice. The first reading asks the ten questions,
// and the second shows the closing message and ends the program, which is why that message is the
// last dialog.
TEST_F(Startup, ConfigurationEditorEndsAfterItsSecondReading) {
    Run run(2, "KWMConfig", "");
    run.dialogs.answerMessage(vbNo);  // the one-time question
    // The answers follow the order of the prompts, with the database password before the user
    // name.
    for (const std::string& answer : {db->host(), db->password(), db->user(), std::string("KWM"),
                                      std::string("10.0.0.9"), std::string("Administrator"), std::string("pw"),
                                      std::string("Org"), std::string("mail.example.test"), std::string("policy")})
        run.dialogs.answerInput(answer);
    ASSERT_TRUE(ends(run));
    const auto& last = run.dialogs.asked().back();
    EXPECT_EQ(last.kind, AskedDialog::Message);
    EXPECT_EQ(last.prompt, "The updated changes have been set. You can now start KWM.exe and PXR.exe again.");
    EXPECT_EQ(run.agent.state.BriskoServerIP, "10.0.0.9");
}

}  // namespace
