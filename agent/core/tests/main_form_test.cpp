// The main form's handlers on the headless window: no Qt, no display.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "agent/core/agent.h"
#include "agent/core/main_form.h"
#include "platform/error/error.h"
#include "platform/registry/registry.h"

namespace kwm {
namespace {

using platform::dialogs::AskedDialog;
using platform::dialogs::ScriptedDialogs;
using platform::dialogs::vbNo;
using platform::dialogs::vbYes;

const std::string k41(41, '-');
const std::string k104(104, '-');

struct Form : ::testing::Test {
    HeadlessWindow window;
    ScriptedDialogs dialogs;
    Agent agent{window, dialogs, Version{4, 0, 28}, "KWM", ""};
    std::vector<std::string> calls;

    void SetUp() override {
        agent.timeText = [] { return std::string("T"); };
        agent.hooks.prcVerbinden = [this](Agent&) { calls.push_back("prcVerbinden"); };
        agent.hooks.start = [this](Agent& a) {
            calls.push_back("start");
            a.state.varThreadKontrolle = true;
            a.state.varThreadKontrolle = false;
        };
    }
};

TEST_F(Form, QuitQuestionEndsOnlyOnYes) {
    struct Case {
        platform::dialogs::MsgBoxResult answer;
        bool ends;
    };
    for (const Case& c : {Case{vbNo, false}, Case{vbYes, true}}) {
        dialogs.clearAsked();
        dialogs.answerMessage(c.answer);
        bool ended = false;
        try {
            cmdEnde_Click(agent);
        } catch (const EndProgram& e) {
            ended = true;
            EXPECT_EQ(e.exitCode, 0);
        }
        EXPECT_EQ(ended, c.ends);
        ASSERT_EQ(dialogs.asked().size(), 1u);
        const AskedDialog& q = dialogs.asked()[0];
        EXPECT_EQ(q.prompt,
                  "If you close this application no further changes to Exchange take place. Are you "
                  "sure?");
        EXPECT_EQ(q.title, "Quit");
        EXPECT_EQ(q.style, platform::dialogs::vbYesNo | platform::dialogs::vbDefaultButton2);
    }
}

TEST_F(Form, WorkTimerTickWritesSeparatorThenConnectsAndCycles) {
    Timer2_Timer(agent);
    EXPECT_EQ(window.consoleText(), "\r\nT \r\nT " + k41 + "\r\nT ");
    EXPECT_EQ(calls, (std::vector<std::string>{"prcVerbinden", "start"}));
}

TEST_F(Form, TickDuringCycleIsDropped) {
    agent.state.varThreadKontrolle = true;
    Timer2_Timer(agent);
    EXPECT_EQ(window.consoleText(), "");
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(agent.state.varThreadKontrolle);
}

TEST_F(Form, ErrorLeavingTheCycleIsOneLineAndNextTickRuns) {
    struct Case {
        const char* where;
        std::function<void()> fail;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"cycle", [] { throw platform::Error(-2147467259, "Lost connection to server during query"); },
         "Lost connection to server during query"},
        {"connect", [] { throw std::runtime_error("no driver"); }, "no driver"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        window.setConsoleText("");
        calls.clear();
        bool failed = false;
        auto fail = [&](Agent& a) {
            a.state.varThreadKontrolle = true;
            if (!failed) {
                failed = true;
                c.fail();
            }
            a.state.varThreadKontrolle = false;
        };
        if (std::string(c.where) == "cycle") {
            agent.hooks.start = fail;
        } else {
            agent.hooks.prcVerbinden = fail;
            agent.hooks.start = [this](Agent&) { calls.push_back("start"); };
        }
        Timer2_Timer(agent);
        EXPECT_FALSE(agent.state.varThreadKontrolle);
        EXPECT_EQ(window.consoleText(), "\r\nT \r\nT " + k41 + "\r\nT \r\nT " + c.line);

        window.setConsoleText("");
        Timer2_Timer(agent);
        EXPECT_EQ(window.consoleText(), "\r\nT \r\nT " + k41 + "\r\nT ");
        EXPECT_FALSE(agent.state.varThreadKontrolle);
    }
}

TEST_F(Form, EndInsideACycleIsNotSwallowedByTheTick) {
    agent.hooks.start = [](Agent& a) {
        a.state.varThreadKontrolle = true;
        throw EndProgram{3};
    };
    try {
        Timer2_Timer(agent);
        FAIL() << "EndProgram was swallowed";
    } catch (const EndProgram& e) {
        EXPECT_EQ(e.exitCode, 3);
    }
}

TEST_F(Form, StartButtonConnectsThenCycles) {
    cmdStart_Click(agent);
    EXPECT_EQ(calls, (std::vector<std::string>{"prcVerbinden", "start"}));
}

TEST_F(Form, AutomaticRunTogglesTheWorkTimer) {
    window.setTimerEnabled(Timer::Timer2, true);
    chkAuto_Click(agent);
    EXPECT_FALSE(window.timerEnabled(Timer::Timer2));
    chkAuto_Click(agent);
    EXPECT_TRUE(window.timerEnabled(Timer::Timer2));
}

TEST_F(Form, LoggingCaptionNamesTheLogFile) {
    setenv("KWM_PROGRAM_DIR", "/opt/ravelin/kwm", 1);
    window.setChecked(Control::chkLogging, true);
    chkLogging_Click(agent);
    EXPECT_EQ(window.controlCaption(Control::chkLogging), "Logging to /opt/ravelin/kwm\\kwmlog.txt");
    window.setChecked(Control::chkLogging, false);
    chkLogging_Click(agent);
    EXPECT_EQ(window.controlCaption(Control::chkLogging), "Enable log");
    unsetenv("KWM_PROGRAM_DIR");
}

TEST_F(Form, ScrollTimerStopsItselfAndScrolls) {
    window.setTimerEnabled(Timer::Timer1, true);
    Timer1_Timer(agent);
    EXPECT_FALSE(window.timerEnabled(Timer::Timer1));
    EXPECT_EQ(window.scrolls(), 1);
}

TEST_F(Form, StartupTimerRunsOnceAndTheConsoleRunOnlyInMinor4) {
    for (int minor : {0, 4}) {
        SCOPED_TRACE(minor);
        std::vector<std::string> order;
        agent.version.minor = minor;
        agent.hooks.prcProgrammStart = [&](Agent& a) {
            order.push_back(a.window.timerEnabled(Timer::Timer3) || a.window.isVisible()
                                ? "start-up too early"
                                : "prcProgrammStart");
        };
        agent.hooks.prcKonsolenBenutzerAnlegen = [&](Agent&) { order.push_back("console run"); };
        window.showWindow();
        window.setTimerEnabled(Timer::Timer3, true);
        Timer3_Timer(agent);
        EXPECT_FALSE(window.timerEnabled(Timer::Timer3));
        std::vector<std::string> expected = {"prcProgrammStart"};
        if (minor == 4) expected.push_back("console run");
        EXPECT_EQ(order, expected);
    }
}

TEST_F(Form, LayoutAndReducedInterface) {
    prcFensterEinrichten(agent);
    prcKundenOberflaeche(agent);
    const int w = window.formWidth(), h = window.formHeight();
    EXPECT_EQ(window.windowState(), WindowState::Maximized);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.statusPanel(2), "Bereit.");
    EXPECT_EQ(agent.state.varSleepShort, 2);
    EXPECT_EQ(agent.state.varSleepLong, 3);
    EXPECT_EQ(agent.state.varSleepVeryLong, 4);
    EXPECT_EQ(window.consoleWidth(), w - 100);
    EXPECT_EQ(window.consoleHeight(), h - 1500);

    struct Expect {
        Control c;
        bool visible;
        std::string caption;
        int left;  // -1: left as designed
    };
    const Expect table[] = {
        {Control::cmdStart, false, "&Start", -1},
        {Control::cmdGueltigkeitsPruefung, false, "G\u00fcltigkeitspr\u00fcfung erneut durchf\u00fchren", -1},
        {Control::cmdWechseln, false, "&Zur manuellen Eingabe wechseln", -1},
        {Control::cmdEnde, true, "&Quit", w - 2100},
        {Control::chkAuto, true, "Automatic run", 100},
        {Control::chkLogging, true, "Enable log", 1500},
    };
    for (const Expect& e : table) {
        SCOPED_TRACE(e.caption);
        const auto& c = window.control(e.c);
        EXPECT_EQ(c.visible, e.visible);
        EXPECT_EQ(c.caption, e.caption);
        EXPECT_EQ(c.top, h - 1300);
        if (e.left >= 0) {
            EXPECT_EQ(c.left, e.left);
        }
    }
}

TEST_F(Form, ButtonsEnableAndLockLeavesQuit) {
    const Control all[] = {Control::cmdStart, Control::cmdEnde, Control::cmdWechseln,
                           Control::cmdGueltigkeitsPruefung};
    prcSchaltflaechenAktivieren(agent);
    for (Control c : all) EXPECT_TRUE(window.controlEnabled(c));
    prcSchaltflaechenSperren(agent);
    for (Control c : all) EXPECT_EQ(window.controlEnabled(c), c == Control::cmdEnde);
}

TEST_F(Form, ValidityReportIsOneSeparatorLine) {
    window.setConsoleText("\r\nT before");
    prcGueltigkeitspruefung(agent);
    EXPECT_EQ(window.consoleText(), "\r\nT before\r\nT " + k104);
    cmdGueltigkeitsPruefung_Click(agent);
    EXPECT_EQ(window.consoleText(), "\r\nT before\r\nT " + k104 + "\r\nT " + k104);
}

TEST_F(Form, UncaughtErrorIsReportedAndEndsWithCode1) {
    try {
        prcLaufzeitfehler(agent, platform::Error(424, "Object required"));
        FAIL();
    } catch (const EndProgram& e) {
        EXPECT_EQ(e.exitCode, 1);
    }
    ASSERT_EQ(dialogs.asked().size(), 1u);
    EXPECT_EQ(dialogs.asked()[0].prompt, "Run-time error '424':\r\n\r\nObject required");
    EXPECT_EQ(dialogs.asked()[0].title, "KWM");
    EXPECT_EQ(dialogs.asked()[0].style, platform::dialogs::vbCritical);
}

TEST(MainFormNames, UserTable) { EXPECT_EQ(fncUser(), "User"); }

TEST(MainFormNames, ComputerNameFromRegistryElseHostName) {
    namespace reg = platform::registry;
    char host[HOST_NAME_MAX + 1] = {};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    char dir[] = "/tmp/kwm-registry-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    setenv("RAVELIN_REGISTRY_DIR", dir, 1);

    // An empty registry has no computer name: the host name stands in.
    EXPECT_EQ(GetComputerName(), std::string(host));

    const char* key = "SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ComputerName";
    ASSERT_EQ(reg::createKey(reg::Hive::LocalMachine, key), reg::ERROR_SUCCESS);
    struct Case {
        std::string stored, expected;
    };
    const Case cases[] = {
        {"EXCH01", "EXCH01"},
        {std::string("EXCH02\0junk", 11), "EXCH02"},
        {std::string(300, 'N'), std::string(255, 'N')},
        {"", host},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(reg::setValue(reg::Hive::LocalMachine, key, "ComputerName", reg::REG_SZ,
                                reg::wideStringData(c.stored)),
                  reg::ERROR_SUCCESS);
        EXPECT_EQ(GetComputerName(), c.expected);
    }
    unsetenv("RAVELIN_REGISTRY_DIR");
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kwm
