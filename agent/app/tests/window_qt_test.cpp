// The Qt main window on the offscreen platform: controls after start-up, the quit question, timer
// ticks during a cycle, errors in a cycle, the boxes.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTimer>
#include <functional>

#include "agent/app/frm_exchange_admin.h"
#include "agent/app/qt_dialogs.h"
#include "agent/core/main_form.h"
#include "platform/error/error.h"

namespace kwm::app {
namespace {

using platform::dialogs::ScriptedDialogs;

// Runs the event loop until `done` or the deadline.
bool waitFor(const std::function<bool()>& done, int ms = 3000) {
    // The condition is tested before any events are handled, so one that already holds returns at
    // once. Events are pumped directly rather than through exec(), so QCoreApplication::exit() is
    // not needed to get out.
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// A real form wired to an agent with scripted answers. The form and dialogs are declared before
// the agent because its constructor takes them. Start-up does not run in SetUp(): the form's
// constructor has started Timer3, and its tick reaches the hook once a test pumps events through
// startUp(). A test can therefore still replace hooks beforehand.
struct QtForm : ::testing::Test {
    frmExchangeAdmin form;
    ScriptedDialogs dialogs;
    Agent agent{form, dialogs, Version{4, 0, 28}, "KWM", ""};
    bool startedUp = false;

    void SetUp() override {
        // A fixed time text lets tests compare whole console lines, such as "\r\nT last".
        agent.timeText = [] { return std::string("T"); };
        // What the start-up sequence does to the window.
        agent.hooks.prcProgrammStart = [this](Agent& a) {
            a.window.setTimerInterval(Timer::Timer2, 10000);
            prcFensterEinrichten(a);
            a.window.setTimerEnabled(Timer::Timer2, a.window.isChecked(Control::chkAuto));
            prcKundenOberflaeche(a);
            // Set last, so startUp() returns only after the window has been laid out and labelled.
            startedUp = true;
        };
        form.attach(agent);
    }

    void startUp() { ASSERT_TRUE(waitFor([this] { return startedUp; })); }
};

TEST_F(QtForm, ControlsAndCaptionsAfterStartUp) {
    startUp();
    // Timer3 was started in the form's constructor; after its one tick it must have stopped.
    EXPECT_FALSE(form.timer(Timer::Timer3)->isActive());
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(form.timer(Timer::Timer2)->isActive());
    EXPECT_EQ(form.timer(Timer::Timer2)->interval(), 10000);

    // Form sizes are twips at 15 to the pixel. The expected values subtract in twips and divide
    // afterwards, as the form does: for 800 pixels, (12000 - 100) / 15 gives 793.
    const int w = form.formWidth() / 15, h = form.formHeight() / 15;
    EXPECT_EQ(form.console()->width(), (w * 15 - 100) / 15);
    EXPECT_EQ(form.console()->height(), (h * 15 - 1500) / 15);
    struct Expect {
        Control c;
        bool visible;
        QString text;
        int left;  // pixels, -1: as designed
    };
    // The form is built with "Automatik Lauf" and "&Ende", so the English captions also show that
    // start-up has relabelled the controls. Rows with -1 are the hidden buttons, whose left edge
    // is not compared.
    const Expect table[] = {
        {Control::cmdStart, false, "&Start", -1},
        {Control::cmdGueltigkeitsPruefung, false, QString::fromUtf8("Gültigkeitsprüfung erneut durchführen"), -1},
        {Control::cmdWechseln, false, "&Zur manuellen Eingabe wechseln", -1},
        {Control::cmdEnde, true, "&Quit", (w * 15 - 2100) / 15},
        {Control::chkAuto, true, "Automatic run", 100 / 15},
        {Control::chkLogging, true, "Enable log", 1500 / 15},
    };
    for (const Expect& e : table) {
        SCOPED_TRACE(e.text.toStdString());
        QAbstractButton* b = form.control(e.c);
        EXPECT_EQ(b->isVisible(), e.visible);
        EXPECT_EQ(b->text(), e.text);
        EXPECT_EQ(b->y(), (h * 15 - 1300) / 15);
        if (e.left >= 0) {
            EXPECT_EQ(b->x(), e.left);
        }
    }
    // Check boxes side by side without overlap, Quit on the right inside the window.
    QAbstractButton* autoBox = form.control(Control::chkAuto);
    EXPECT_LE(autoBox->geometry().right(), form.control(Control::chkLogging)->x());
    EXPECT_LE(form.control(Control::cmdEnde)->geometry().right(), w);
    EXPECT_TRUE(autoBox->isChecked());
    EXPECT_FALSE(form.control(Control::chkLogging)->isChecked());
    EXPECT_EQ(form.statusPanel(2), "Bereit.");
    EXPECT_EQ(form.caption(), "Brisko Exchange Admin");
}

TEST_F(QtForm, QuitQuestionThroughTheDialogs) {
    startUp();
    dialogs.answerMessage(platform::dialogs::vbNo);
    // The button is built disabled, and click() on a disabled button does nothing.
    form.control(Control::cmdEnde)->setEnabled(true);
    form.control(Control::cmdEnde)->click();
    EXPECT_FALSE(form.ending());
    ASSERT_EQ(dialogs.asked().size(), 1u);
    EXPECT_EQ(dialogs.asked()[0].title, "Quit");

    dialogs.answerMessage(platform::dialogs::vbYes);
    // The handler runs inside click(), so the answer has to be queued before it. No event loop is
    // running here, so end() marks the form and stops the timers without calling
    // QCoreApplication::exit().
    form.control(Control::cmdEnde)->click();
    EXPECT_TRUE(form.ending());
    EXPECT_EQ(form.exitCode(), 0);
    EXPECT_FALSE(form.timer(Timer::Timer2)->isActive());
}

TEST_F(QtForm, ClosingTheWindowEndsTheProgram) {
    startUp();
    // close() reaches closeEvent() directly. Only an EndProgram caught in handle() sets ending(),
    // so the unload handler must have thrown it, and without asking.
    form.close();
    EXPECT_TRUE(form.ending());
    EXPECT_TRUE(dialogs.asked().empty());
}

TEST_F(QtForm, CheckBoxesDriveTimerAndLoggingCaption) {
    startUp();
    auto* autoBox = form.control(Control::chkAuto);
    // click() flips the box, and its toggled signal runs chkAuto_Click, which switches Timer2 to
    // match.
    autoBox->click();
    EXPECT_FALSE(autoBox->isChecked());
    EXPECT_FALSE(form.timer(Timer::Timer2)->isActive());
    autoBox->click();
    EXPECT_TRUE(form.timer(Timer::Timer2)->isActive());

    auto* logBox = form.control(Control::chkLogging);
    logBox->click();
    EXPECT_TRUE(logBox->text().startsWith("Logging to ")) << logBox->text().toStdString();
    EXPECT_TRUE(logBox->text().endsWith("\\kwmlog.txt"));
    // The caption with the log path is wider than the designed 1335 twips (89 pixels), so the box
    // must have been resized with its text.
    EXPECT_GE(logBox->width(), logBox->sizeHint().width());
    logBox->click();
    EXPECT_EQ(logBox->text(), "Enable log");
}

// varThreadKontrolle marks a cycle as running. A Timer2 tick that arrives meanwhile must neither
// enter the start hook again nor write to the console.
TEST_F(QtForm, TicksDuringACycleAreDropped) {
    int cycles = 0, nested = 0;
    bool inCycle = false;
    agent.hooks.start = [&](Agent& a) {
        if (inCycle) ++nested;
        inCycle = true;
        a.state.varThreadKontrolle = true;
        ++cycles;
        if (cycles == 1) {
            // A long first cycle that lets the window work, with a tick delivered in between.
            QTimer::singleShot(0, &form, [&] { form.onTimer2(); });
            // The loop below pumps events for 300 ms. The single shot calls onTimer2() directly,
            // so a tick falls inside the first cycle whatever the 20 ms timer does.
            QElapsedTimer t;
            t.start();
            while (t.elapsed() < 300) a.window.processEvents();
        }
        // Clearing the flag lets the next tick start a cycle; without it the wait for three cycles
        // would time out.
        a.state.varThreadKontrolle = false;
        inCycle = false;
    };
    startUp();
    form.setTimerInterval(Timer::Timer2, 20);
    ASSERT_TRUE(waitFor([&] { return cycles >= 3; }));
    EXPECT_EQ(nested, 0);
    // Each cycle that ran wrote one separator; the dropped ticks wrote nothing.
    const std::string text = form.consoleText();
    size_t separators = 0;
    // The search moves on by one character, so a run of 42 dashes would count twice; the totals
    // agree only if each separator is exactly 41 long.
    for (size_t p = text.find(std::string(41, '-')); p != std::string::npos;
         p = text.find(std::string(41, '-'), p + 1))
        ++separators;
    EXPECT_EQ(separators, static_cast<size_t>(cycles));
}

TEST_F(QtForm, ErrorInACycleIsOneConsoleLineAndTheNextTickRuns) {
    int cycles = 0;
    agent.hooks.start = [&](Agent& a) {
        a.state.varThreadKontrolle = true;
        // The throw skips the line that clears varThreadKontrolle, so reaching a second cycle also
        // shows that a failed one does not block later ticks.
        if (++cycles == 1) throw platform::Error(-2147467259, "Lost connection to server during query");
        a.state.varThreadKontrolle = false;
    };
    startUp();
    form.setTimerInterval(Timer::Timer2, 20);
    ASSERT_TRUE(waitFor([&] { return cycles >= 2; }));
    const std::string text = form.consoleText();
    const std::string line = "\r\nT Lost connection to server during query";
    ASSERT_NE(text.find(line), std::string::npos) << text;
    // Searching again from one character past the first match proves the error was written only
    // once.
    EXPECT_EQ(text.find(line, text.find(line) + 1), std::string::npos);
    // Had the error got as far as handle(), it would have gone to prcLaufzeitfehler; no box and no
    // end show that it was dealt with inside the tick.
    EXPECT_FALSE(form.ending());
    EXPECT_TRUE(dialogs.asked().empty());
}

TEST_F(QtForm, QuitDuringACycleLeavesTheCycle) {
    bool afterEvents = false;
    agent.hooks.start = [&](Agent& a) {
        a.state.varThreadKontrolle = true;
        // The click is delivered inside processEvents(), where its own handle() call catches
        // EndProgram and sets ending_. processEvents() then throws a second EndProgram, which
        // unwinds the cycle up to the handle() call of onTimer2().
        QTimer::singleShot(0, &form, [&] { form.control(Control::cmdEnde)->click(); });
        for (int i = 0; i < 50; ++i) a.window.processEvents();
        afterEvents = true;
    };
    startUp();
    dialogs.answerMessage(platform::dialogs::vbYes);
    form.control(Control::cmdEnde)->setEnabled(true);
    form.onTimer2();
    EXPECT_TRUE(form.ending());
    // Still false because the exception left the loop before the line after it could run.
    EXPECT_FALSE(afterEvents);
}

TEST_F(QtForm, UncaughtStartUpErrorIsReportedAndEnds) {
    // Replaces the fixture's hook, so startedUp stays false and startUp() cannot be used in this
    // test.
    agent.hooks.prcProgrammStart = [](Agent&) { throw platform::Error(-2147016646, "The server is not operational."); };
    // A hang would otherwise keep the event loop running.
    QTimer::singleShot(5000, &form, [] { QCoreApplication::exit(99); });
    // A real event loop is needed here, since end() passes the exit code on through
    // QCoreApplication::exit() only while one runs. The error travels from the Timer3 tick to
    // handle(), is reported in a box and comes back as EndProgram with code 1.
    EXPECT_EQ(QApplication::exec(), 1);  // main() returns this as the exit code
    EXPECT_TRUE(form.ending());
    EXPECT_EQ(form.exitCode(), 1);
    ASSERT_EQ(dialogs.asked().size(), 1u);
    EXPECT_EQ(dialogs.asked()[0].prompt, "Run-time error '-2147016646':\r\n\r\nThe server is not operational.");
}

TEST_F(QtForm, ConsoleKeepsLineEndsAndScrollTimerScrolls) {
    startUp();
    std::string text;
    // 120 lines are more than the text box can show, so there is something to scroll.
    for (int i = 0; i < 120; ++i) text += "\r\nT line " + std::to_string(i);
    form.setConsoleText(text);
    form.setConsoleText(text + "OK\r\nT last");
    EXPECT_EQ(form.consoleText(), text + "OK\r\nT last");
    EXPECT_FALSE(form.console()->toPlainText().contains('\r'));
    EXPECT_TRUE(form.console()->toPlainText().endsWith("line 119OK\nT last"));
    form.setTimerEnabled(Timer::Timer1, true);
    ASSERT_TRUE(waitFor([&] { return !form.timer(Timer::Timer1)->isActive(); }));
    // Reads the form's own flag, so the tick must have switched the timer off through
    // setTimerEnabled().
    EXPECT_FALSE(form.timerEnabled(Timer::Timer1));
    // The caret sits at the end of the text and the view shows it.
    QPlainTextEdit* box = form.console();
    EXPECT_TRUE(box->textCursor().atEnd());
    EXPECT_GT(box->verticalScrollBar()->value(), 0);
    EXPECT_TRUE(box->viewport()->rect().contains(box->cursorRect()));
    // A text that is not an extension of the old one replaces it.
    form.setConsoleText("\r\nT fresh");
    EXPECT_EQ(form.console()->toPlainText(), "\nT fresh");
}

// Answers the next modal box from inside its event loop.
void whenModal(std::function<void(QWidget*)> act) {
    // Must be called before the box is opened, because exec() blocks the caller; the single shot
    // then fires inside the box's loop. The action is captured by value since whenModal() has
    // returned by then.
    QTimer::singleShot(0, [act] {
        if (!waitFor([] { return QApplication::activeModalWidget() != nullptr; })) return;
        act(QApplication::activeModalWidget());
    });
}

TEST(QtDialogs, MessageBoxFollowsTheStyleFlags) {
    QtDialogs d(nullptr, "KWM");
    QMessageBox::Icon icon{};
    QString title, defaultText;
    whenModal([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        icon = box->icon();
        title = box->windowTitle();
        defaultText = box->defaultButton()->text();
        // Yes is clicked although No is the default, so the result must follow the click and not
        // the default button.
        box->button(QMessageBox::Yes)->click();
    });
    using namespace platform::dialogs;
    EXPECT_EQ(d.msgBox("Start anyway?", vbYesNo | vbInformation | vbDefaultButton2, "Attention"), vbYes);
    EXPECT_EQ(icon, QMessageBox::Information);
    EXPECT_EQ(title, "Attention");
    // Compared with the text Qt itself gives a No button, so the test does not depend on the
    // language or style.
    EXPECT_EQ(defaultText, QMessageBox().addButton(QMessageBox::No)->text());

    whenModal([&](QWidget* w) {
        title = w->windowTitle();
        qobject_cast<QMessageBox*>(w)->button(QMessageBox::Ok)->click();
    });
    // The empty title must be replaced by the program title passed to the constructor.
    EXPECT_EQ(d.msgBox("Done", vbOKOnly, ""), vbOK);
    EXPECT_EQ(title, "KWM");
}

TEST(QtDialogs, InputBoxMasksPasswordsAndCancelGivesEmpty) {
    QtDialogs d(nullptr, "KWM");
    QLineEdit::EchoMode echo{};
    QString shownDefault;
    whenModal([&](QWidget* w) {
        auto* dlg = qobject_cast<QInputDialog*>(w);
        ASSERT_NE(dlg, nullptr);
        echo = dlg->textEchoMode();
        shownDefault = dlg->textValue();
        dlg->setTextValue("s3cret");
        dlg->accept();
    });
    EXPECT_EQ(d.inputBox("Password?", "Setup", "suggested", true), "s3cret");
    EXPECT_EQ(echo, QLineEdit::Password);
    // Unlike the console box, this one keeps the default text in a masked field.
    EXPECT_EQ(shownDefault, "suggested");

    whenModal([&](QWidget* w) { qobject_cast<QInputDialog*>(w)->reject(); });
    // Cancel must give an empty text, not the default that was in the field.
    EXPECT_EQ(d.inputBox("Server?", "Setup", "127.0.0.1", false), "");
}

}  // namespace
}  // namespace kwm::app

int main(int argc, char** argv) {
    // QApplication reads the platform name when it is built, so this has to come first. A value
    // already set from outside is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    // Must exist before the tests run, as the fixture builds a widget as a member. GoogleTest has
    // removed its own options from argv by then.
    QApplication app(argc, argv);
    // Tests close forms and boxes; the last one to close must not make Qt quit the application
    // that later tests share.
    app.setQuitOnLastWindowClosed(false);
    return RUN_ALL_TESTS();
}
