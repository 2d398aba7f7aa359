#include "agent/app/frm_exchange_admin.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QTextCursor>
#include <QThread>
#include <QTimer>

#include "agent/core/main_form.h"

namespace kwm::app {

namespace {

constexpr int kTwipsPerPixel = 15;
int px(int twips) { return twips / kTwipsPerPixel; }

// Design geometry of the form and its controls, in twips.
constexpr int kFormWidth = 15360, kFormHeight = 11520;
struct Design {
    kwm::Control control;
    const char* caption;
    int left, top, width, height;
    bool enabled, visible, checked;
};
constexpr int kRowTop = kFormHeight - 1300;
const Design kDesign[] = {
    {Control::cmdStart, "&Start", 100, kRowTop, 1215, 495, false, true, false},
    {Control::cmdGueltigkeitsPruefung, "G\u00fcltigkeitspr\u00fcfung erneut durchf\u00fchren", 1400,
     kRowTop, 3600, 495, false, true, false},
    {Control::cmdWechseln, "&Zur manuellen Eingabe wechseln", 5100, kRowTop, 3300, 495, false, false,
     false},
    {Control::chkAuto, "Automatik Lauf", 8500, kRowTop, 1335, 495, true, true, true},
    {Control::chkLogging, "Enable log", 10000, kRowTop, 1335, 495, true, true, false},
    {Control::cmdEnde, "&Ende", kFormWidth - 2100, kRowTop, 2000, 495, false, true, false},
};

QString qtText(const std::string& utf8) { return QString::fromStdString(utf8); }
std::string utf8(const QString& text) { return text.toStdString(); }

// The console keeps the agent's CR LF line ends; the text box shows plain line feeds.
QString shownText(const std::string& text) {
    QString t = qtText(text);
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return t;
}

}  // namespace

frmExchangeAdmin::frmExchangeAdmin(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("Brisko Exchange Admin"));
    // A narrow font close to the old form's: "Automatic run" has to fit the 1400 twips between
    // the two check boxes. Set on every control, so it holds before the window is first shown.
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setStretch(QFont::SemiCondensed);
    f.setPixelSize(11);
    setFont(f);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xE0, 0xE0, 0xE0));
    pal.setColor(QPalette::Button, QColor(0xE0, 0xE0, 0xE0));
    setPalette(pal);
    setAutoFillBackground(true);

    auto* client = new QWidget(this);
    setCentralWidget(client);

    txtInfo_ = new QPlainTextEdit(client);
    txtInfo_->setFont(f);
    txtInfo_->setReadOnly(true);
    txtInfo_->setLineWrapMode(QPlainTextEdit::NoWrap);
    txtInfo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txtInfo_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txtInfo_->setGeometry(px(50), px(50), px(kFormWidth - 100), px(kFormHeight - 1500));

    for (const Design& d : kDesign) {
        QAbstractButton* b = (d.control == Control::chkAuto || d.control == Control::chkLogging)
                                 ? static_cast<QAbstractButton*>(new QCheckBox(client))
                                 : new QPushButton(client);
        b->setFont(f);
        if (qobject_cast<QCheckBox*>(b)) b->setStyleSheet(QStringLiteral("QCheckBox { spacing: 3px; }"));
        b->setText(QString::fromUtf8(d.caption));
        b->setGeometry(px(d.left), px(d.top), px(d.width), px(d.height));
        b->setEnabled(d.enabled);
        b->setVisible(d.visible);
        b->setChecked(d.checked);
        controls_[d.control] = b;
    }
    fitCheckBox(Control::chkAuto);
    fitCheckBox(Control::chkLogging);

    statusBar()->setSizeGripEnabled(false);
    panel(1);

    // Design intervals; only the start-up timer runs from the beginning.
    const int intervals[3] = {200, 10000, 2};
    for (int i = 0; i < 3; ++i) {
        timers_[i].timer = new QTimer(this);
        timers_[i].interval = intervals[i];
        timers_[i].timer->setInterval(intervals[i]);
    }
    resize(px(kFormWidth), px(kFormHeight));
    setTimerEnabled(Timer::Timer3, true);
}

frmExchangeAdmin::~frmExchangeAdmin() = default;

void frmExchangeAdmin::attach(kwm::Agent& agent) {
    agent_ = &agent;
    connect(timers_[0].timer, &QTimer::timeout, this, &frmExchangeAdmin::onTimer1);
    connect(timers_[1].timer, &QTimer::timeout, this, &frmExchangeAdmin::onTimer2);
    connect(timers_[2].timer, &QTimer::timeout, this, &frmExchangeAdmin::onTimer3);
    connect(controls_[Control::cmdStart], &QAbstractButton::clicked, this,
            &frmExchangeAdmin::onStartClicked);
    connect(controls_[Control::cmdEnde], &QAbstractButton::clicked, this,
            &frmExchangeAdmin::onEndeClicked);
    connect(controls_[Control::cmdGueltigkeitsPruefung], &QAbstractButton::clicked, this,
            &frmExchangeAdmin::onGueltigkeitsPruefungClicked);
    // A check box's click event also follows changes made by code, as it did on the old form.
    connect(controls_[Control::chkAuto], &QAbstractButton::toggled, this,
            &frmExchangeAdmin::onAutoClicked);
    connect(controls_[Control::chkLogging], &QAbstractButton::toggled, this,
            &frmExchangeAdmin::onLoggingClicked);
}

QAbstractButton* frmExchangeAdmin::control(kwm::Control c) const { return controls_.at(c); }
QTimer* frmExchangeAdmin::timer(kwm::Timer t) const { return timers_[static_cast<int>(t)].timer; }

// Every event enters the agent here. EndProgram ends the event loop; an error that nothing caught
// is reported the way the old runtime did and ends the program too. Once ending, events are ignored.
template <class F>
void frmExchangeAdmin::handle(F&& handler) {
    if (!agent_ || ending_) return;
    try {
        try {
            handler(*agent_);
        } catch (const std::exception& e) {
            prcLaufzeitfehler(*agent_, e);
        }
    } catch (const kwm::EndProgram& e) {
        end(e.exitCode);
    }
}

void frmExchangeAdmin::end(int exitCode) {
    if (!ending_) {
        ending_ = true;
        exitCode_ = exitCode;
        for (auto& t : timers_) t.timer->stop();
    }
    // Only a running event loop can be left; outside one, exit() would make every later
    // event loop (a message box, say) return at once.
    if (QThread::currentThread()->loopLevel() > 0) QCoreApplication::exit(exitCode_);
}

void frmExchangeAdmin::onTimer1() { handle(kwm::Timer1_Timer); }
void frmExchangeAdmin::onTimer2() { handle(kwm::Timer2_Timer); }
void frmExchangeAdmin::onTimer3() { handle(kwm::Timer3_Timer); }
void frmExchangeAdmin::onStartClicked() { handle(kwm::cmdStart_Click); }
void frmExchangeAdmin::onEndeClicked() { handle(kwm::cmdEnde_Click); }
void frmExchangeAdmin::onGueltigkeitsPruefungClicked() { handle(kwm::cmdGueltigkeitsPruefung_Click); }
void frmExchangeAdmin::onAutoClicked() { handle(kwm::chkAuto_Click); }
void frmExchangeAdmin::onLoggingClicked() { handle(kwm::chkLogging_Click); }

void frmExchangeAdmin::closeEvent(QCloseEvent* event) {
    handle(kwm::Form_Unload);
    event->accept();
}

void frmExchangeAdmin::setConsoleText(const std::string& text) {
    consoleText_ = text;
    QString shown = shownText(text);
    if (!consoleShown_.isEmpty() && shown.startsWith(consoleShown_)) {
        // The reporter appends to what is there: insert only the new tail.
        QTextCursor cursor(txtInfo_->document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(shown.mid(consoleShown_.size()));
    } else {
        txtInfo_->setPlainText(shown);
    }
    consoleShown_ = std::move(shown);
}

void frmExchangeAdmin::scrollConsoleToEnd() {
    txtInfo_->moveCursor(QTextCursor::End);
    txtInfo_->ensureCursorVisible();
}

void frmExchangeAdmin::setCaption(const std::string& caption) { setWindowTitle(qtText(caption)); }
std::string frmExchangeAdmin::caption() const { return utf8(windowTitle()); }

void frmExchangeAdmin::setControlCaption(kwm::Control c, const std::string& caption) {
    controls_.at(c)->setText(qtText(caption));
    fitCheckBox(c);
}
std::string frmExchangeAdmin::controlCaption(kwm::Control c) const { return utf8(controls_.at(c)->text()); }
void frmExchangeAdmin::setControlEnabled(kwm::Control c, bool e) { controls_.at(c)->setEnabled(e); }
bool frmExchangeAdmin::controlEnabled(kwm::Control c) const { return controls_.at(c)->isEnabled(); }
void frmExchangeAdmin::setControlVisible(kwm::Control c, bool v) { controls_.at(c)->setVisible(v); }
bool frmExchangeAdmin::controlVisible(kwm::Control c) const {
    return !controls_.at(c)->isHidden();
}
void frmExchangeAdmin::setControlLeft(kwm::Control c, int twips) {
    QWidget* w = controls_.at(c);
    w->move(px(twips), w->y());
}
void frmExchangeAdmin::setControlTop(kwm::Control c, int twips) {
    QWidget* w = controls_.at(c);
    w->move(w->x(), px(twips));
}
bool frmExchangeAdmin::isChecked(kwm::Control c) const { return controls_.at(c)->isChecked(); }
void frmExchangeAdmin::setChecked(kwm::Control c, bool checked) { controls_.at(c)->setChecked(checked); }

// Check boxes take the width of their caption (the logging caption carries the program folder).
void frmExchangeAdmin::fitCheckBox(kwm::Control c) {
    if (c != Control::chkAuto && c != Control::chkLogging) return;
    QWidget* w = controls_.at(c);
    w->resize(w->sizeHint().width(), w->height());
}

// A timer with interval 0 does not tick, as on the old form; enabling a running timer does not
// restart its count, changing the interval does.
void frmExchangeAdmin::setTimerEnabled(kwm::Timer t, bool enabled) {
    TimerSlot& slot = timers_[static_cast<int>(t)];
    slot.enabled = enabled;
    if (!enabled || slot.interval <= 0 || ending_)
        slot.timer->stop();
    else if (!slot.timer->isActive())
        slot.timer->start();
}
bool frmExchangeAdmin::timerEnabled(kwm::Timer t) const { return timers_[static_cast<int>(t)].enabled; }
void frmExchangeAdmin::setTimerInterval(kwm::Timer t, int ms) {
    TimerSlot& slot = timers_[static_cast<int>(t)];
    slot.interval = ms;
    slot.timer->setInterval(ms > 0 ? ms : 0);
    if (slot.enabled && ms > 0 && !ending_)
        slot.timer->start();
    else
        slot.timer->stop();
}
int frmExchangeAdmin::timerInterval(kwm::Timer t) const { return timers_[static_cast<int>(t)].interval; }

void frmExchangeAdmin::setWindowState(kwm::WindowState st) {
    switch (st) {
        case WindowState::Normal:
            QMainWindow::setWindowState(Qt::WindowNoState);
            break;
        case WindowState::Minimized:
            QMainWindow::setWindowState(Qt::WindowMinimized);
            break;
        case WindowState::Maximized:
            // Without a window manager nothing maximises the window: cover the free area anyway.
            if (QScreen* sc = screen() ? screen() : QGuiApplication::primaryScreen())
                setGeometry(sc->availableGeometry());
            QMainWindow::setWindowState(Qt::WindowMaximized);
            break;
    }
}
kwm::WindowState frmExchangeAdmin::windowState() const {
    const Qt::WindowStates st = QMainWindow::windowState();
    if (st & Qt::WindowMinimized) return WindowState::Minimized;
    if (st & Qt::WindowMaximized) return WindowState::Maximized;
    return WindowState::Normal;
}
void frmExchangeAdmin::showWindow() { show(); }
void frmExchangeAdmin::hideWindow() { hide(); }
bool frmExchangeAdmin::isVisible() const { return QMainWindow::isVisible(); }
// The form's size is its outer size, frame included, as the layout offsets expect. A maximised
// window covers the screen's free area; that size holds before the window manager has applied
// the state, so the layout right after showing the window reads its final size.
QSize frmExchangeAdmin::outerSize() const {
    if (QMainWindow::windowState() & Qt::WindowMaximized)
        if (QScreen* sc = screen() ? screen() : QGuiApplication::primaryScreen())
            return sc->availableGeometry().size();
    return frameGeometry().size();
}
int frmExchangeAdmin::formWidth() const { return outerSize().width() * kTwipsPerPixel; }
int frmExchangeAdmin::formHeight() const { return outerSize().height() * kTwipsPerPixel; }
void frmExchangeAdmin::setConsoleSize(int widthTwips, int heightTwips) {
    txtInfo_->resize(px(widthTwips), px(heightTwips));
}

QLabel* frmExchangeAdmin::panel(int number) {
    for (int n = 1; n <= number; ++n) {
        if (panels_.count(n)) continue;
        auto* label = new QLabel(statusBar());
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        label->setMinimumWidth(px(1440));
        statusBar()->addWidget(label);
        panels_[n] = label;
    }
    return panels_.at(number);
}
void frmExchangeAdmin::setStatusPanel(int number, const std::string& text) {
    if (number >= 1) panel(number)->setText(qtText(text));
}
std::string frmExchangeAdmin::statusPanel(int number) const {
    auto it = panels_.find(number);
    return it == panels_.end() ? std::string() : utf8(it->second->text());
}

void frmExchangeAdmin::processEvents() {
    QCoreApplication::processEvents();
    // The operator may have quit meanwhile: leave whatever runs now at once.
    if (ending_) throw kwm::EndProgram{exitCode_};
}

}  // namespace kwm::app
