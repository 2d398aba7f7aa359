// What the agent needs of its main window. The Qt window (agent/app) implements it for the
// programs; HeadlessWindow keeps the same state in memory for tests and for the console tool.
#pragma once
#include <map>
#include <string>

namespace kwm {

/// The controls of the main window that the agent drives, by their form names.
enum class Control {
    cmdStart,
    cmdEnde,
    cmdGueltigkeitsPruefung,
    cmdWechseln,
    chkAuto,
    chkLogging,
};

enum class Timer { Timer1, Timer2, Timer3 };

enum class WindowState { Normal, Minimized, Maximized };

class Window {
public:
    virtual ~Window() = default;

    // The console text box txtInfo (UTF-8 text).
    virtual std::string consoleText() const = 0;
    virtual void setConsoleText(const std::string& text) = 0;
    /// Moves the caret of the console to its end (Timer1's tick).
    virtual void scrollConsoleToEnd() = 0;

    virtual void setCaption(const std::string& caption) = 0;
    virtual std::string caption() const = 0;
    virtual void setControlCaption(Control c, const std::string& caption) = 0;
    virtual std::string controlCaption(Control c) const = 0;
    virtual void setControlEnabled(Control c, bool enabled) = 0;
    virtual bool controlEnabled(Control c) const = 0;
    virtual void setControlVisible(Control c, bool visible) = 0;
    virtual bool controlVisible(Control c) const = 0;
    /// Left and top of a control in twips.
    virtual void setControlLeft(Control c, int twips) = 0;
    virtual void setControlTop(Control c, int twips) = 0;
    virtual bool isChecked(Control c) const = 0;
    virtual void setChecked(Control c, bool checked) = 0;

    virtual void setTimerEnabled(Timer t, bool enabled) = 0;
    virtual bool timerEnabled(Timer t) const = 0;
    virtual void setTimerInterval(Timer t, int ms) = 0;
    virtual int timerInterval(Timer t) const = 0;

    virtual void setWindowState(WindowState s) = 0;
    virtual WindowState windowState() const = 0;
    virtual void showWindow() = 0;
    virtual void hideWindow() = 0;
    virtual bool isVisible() const = 0;
    /// Size of the form in twips.
    virtual int formWidth() const = 0;
    virtual int formHeight() const = 0;
    /// Console text box size in twips.
    virtual void setConsoleSize(int widthTwips, int heightTwips) = 0;

    /// Status bar panel text (panels numbered from 1).
    virtual void setStatusPanel(int panel, const std::string& text) = 0;
    virtual std::string statusPanel(int panel) const = 0;

    /// Lets the window process its pending messages (DoEvents).
    virtual void processEvents() = 0;
};

/// A window that only remembers what was set: design values of the form, no display.
class HeadlessWindow : public Window {
public:
    HeadlessWindow();

    std::string consoleText() const override { return console_; }
    void setConsoleText(const std::string& text) override { console_ = text; }
    void scrollConsoleToEnd() override { ++scrolls_; }
    void setCaption(const std::string& c) override { caption_ = c; }
    std::string caption() const override { return caption_; }
    void setControlCaption(Control c, const std::string& s) override { controls_[c].caption = s; }
    std::string controlCaption(Control c) const override { return controls_.at(c).caption; }
    void setControlEnabled(Control c, bool e) override { controls_[c].enabled = e; }
    bool controlEnabled(Control c) const override { return controls_.at(c).enabled; }
    void setControlVisible(Control c, bool v) override { controls_[c].visible = v; }
    bool controlVisible(Control c) const override { return controls_.at(c).visible; }
    void setControlLeft(Control c, int t) override { controls_[c].left = t; }
    void setControlTop(Control c, int t) override { controls_[c].top = t; }
    bool isChecked(Control c) const override { return controls_.at(c).checked; }
    void setChecked(Control c, bool v) override { controls_[c].checked = v; }
    void setTimerEnabled(Timer t, bool e) override { timers_[t].enabled = e; }
    bool timerEnabled(Timer t) const override { return timers_.at(t).enabled; }
    void setTimerInterval(Timer t, int ms) override { timers_[t].interval = ms; }
    int timerInterval(Timer t) const override { return timers_.at(t).interval; }
    void setWindowState(WindowState s) override { state_ = s; }
    WindowState windowState() const override { return state_; }
    void showWindow() override { visible_ = true; }
    void hideWindow() override { visible_ = false; }
    bool isVisible() const override { return visible_; }
    int formWidth() const override { return 15360; }
    int formHeight() const override { return 11520; }
    void setConsoleSize(int w, int h) override { consoleWidth_ = w, consoleHeight_ = h; }
    void setStatusPanel(int p, const std::string& t) override { panels_[p] = t; }
    std::string statusPanel(int p) const override {
        auto it = panels_.find(p);
        return it == panels_.end() ? std::string() : it->second;
    }
    void processEvents() override { ++eventPumps_; }

    int scrolls() const { return scrolls_; }
    int consoleWidth() const { return consoleWidth_; }
    int consoleHeight() const { return consoleHeight_; }
    int eventPumps() const { return eventPumps_; }

    struct ControlState {
        std::string caption;
        bool enabled = false, visible = true, checked = false;
        int left = 0, top = 0;
    };
    struct TimerState {
        bool enabled = false;
        int interval = 0;
    };
    const ControlState& control(Control c) const { return controls_.at(c); }

private:
    std::string console_, caption_;
    std::map<Control, ControlState> controls_;
    std::map<Timer, TimerState> timers_;
    std::map<int, std::string> panels_;
    WindowState state_ = WindowState::Normal;
    bool visible_ = false;
    int scrolls_ = 0, eventPumps_ = 0;
    int consoleWidth_ = 0, consoleHeight_ = 0;
};

}  // namespace kwm
