// The main window: a thin Qt view over the agent. It owns the controls and the three timers and
// forwards every click and tick to the handlers in agent/core/main_form.h.
#pragma once
#include <QMainWindow>
#include <array>
#include <map>
#include <string>

#include "agent/core/agent.h"
#include "agent/core/window.h"

class QAbstractButton;
class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace kwm::app {

class frmExchangeAdmin : public QMainWindow, public kwm::Window {
public:
    explicit frmExchangeAdmin(QWidget* parent = nullptr);
    ~frmExchangeAdmin() override;

    /// Connects the controls and timers to the agent's handlers; call once, before the event loop.
    void attach(kwm::Agent& agent);

    /// True once the program was ended (EndProgram); exitCode() is then its exit code.
    bool ending() const { return ending_; }
    int exitCode() const { return exitCode_; }

    // Controls, for tests.
    QPlainTextEdit* console() const { return txtInfo_; }
    QAbstractButton* control(kwm::Control c) const;
    QTimer* timer(kwm::Timer t) const;

    // Event entry points (what the timers and controls are connected to).
    void onTimer1();
    void onTimer2();
    void onTimer3();
    void onStartClicked();
    void onEndeClicked();
    void onGueltigkeitsPruefungClicked();
    void onAutoClicked();
    void onLoggingClicked();

    // kwm::Window
    std::string consoleText() const override { return consoleText_; }
    void setConsoleText(const std::string& text) override;
    void scrollConsoleToEnd() override;
    void setCaption(const std::string& caption) override;
    std::string caption() const override;
    void setControlCaption(kwm::Control c, const std::string& caption) override;
    std::string controlCaption(kwm::Control c) const override;
    void setControlEnabled(kwm::Control c, bool enabled) override;
    bool controlEnabled(kwm::Control c) const override;
    void setControlVisible(kwm::Control c, bool visible) override;
    bool controlVisible(kwm::Control c) const override;
    void setControlLeft(kwm::Control c, int twips) override;
    void setControlTop(kwm::Control c, int twips) override;
    bool isChecked(kwm::Control c) const override;
    void setChecked(kwm::Control c, bool checked) override;
    void setTimerEnabled(kwm::Timer t, bool enabled) override;
    bool timerEnabled(kwm::Timer t) const override;
    void setTimerInterval(kwm::Timer t, int ms) override;
    int timerInterval(kwm::Timer t) const override;
    void setWindowState(kwm::WindowState s) override;
    kwm::WindowState windowState() const override;
    void showWindow() override;
    void hideWindow() override;
    bool isVisible() const override;
    int formWidth() const override;
    int formHeight() const override;
    void setConsoleSize(int widthTwips, int heightTwips) override;
    void setStatusPanel(int panel, const std::string& text) override;
    std::string statusPanel(int panel) const override;
    void processEvents() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    template <class F>
    void handle(F&& handler);
    void end(int exitCode);
    void fitCheckBox(kwm::Control c);
    QLabel* panel(int number);
    QSize outerSize() const;

    kwm::Agent* agent_ = nullptr;
    QPlainTextEdit* txtInfo_ = nullptr;
    std::map<kwm::Control, QAbstractButton*> controls_;
    struct TimerSlot {
        QTimer* timer = nullptr;
        bool enabled = false;
        int interval = 0;
    };
    std::array<TimerSlot, 3> timers_;
    std::map<int, QLabel*> panels_;
    std::string consoleText_;
    QString consoleShown_;
    bool ending_ = false;
    int exitCode_ = 0;
};

}  // namespace kwm::app
