// Message box and input box, as the agent asks its operator. The programs use a Qt implementation
// (agent/app); tests use ScriptedDialogs, which answers in order and records what was asked.
#pragma once
#include <deque>
#include <string>
#include <vector>

namespace platform::dialogs {

/// MsgBox button and icon flags, as Visual Basic numbers them (they are or-ed together).
enum MsgBoxStyle : int {
    vbOKOnly = 0,
    vbOKCancel = 1,
    vbYesNoCancel = 3,
    vbYesNo = 4,
    vbCritical = 16,
    vbQuestion = 32,
    vbExclamation = 48,
    vbInformation = 64,
    vbDefaultButton2 = 256,
};

/// MsgBox results.
enum MsgBoxResult : int { vbOK = 1, vbCancel = 2, vbYes = 6, vbNo = 7 };

class Dialogs {
public:
    virtual ~Dialogs() = default;
    /// Shows a modal message box; returns the button pressed.
    virtual MsgBoxResult msgBox(const std::string& prompt, int style, const std::string& title) = 0;
    /// Shows a modal input box; Cancel gives "". `masked` hides what is typed (passwords).
    virtual std::string inputBox(const std::string& prompt, const std::string& title,
                                 const std::string& defaultText, bool masked) = 0;
};

/// One question that was asked, for tests to inspect.
struct AskedDialog {
    enum Kind { Message, Input } kind;
    std::string prompt;
    std::string title;
    int style = 0;            // message boxes
    std::string defaultText;  // input boxes
    bool masked = false;      // input boxes
};

/// Answers from a script in order; when the script runs out, message boxes answer vbNo
/// (vbOK for a box without choice) and input boxes answer "quit".
class ScriptedDialogs : public Dialogs {
public:
    void answerMessage(MsgBoxResult r) { messageAnswers_.push_back(r); }
    void answerInput(std::string text) { inputAnswers_.push_back(std::move(text)); }

    MsgBoxResult msgBox(const std::string& prompt, int style, const std::string& title) override;
    std::string inputBox(const std::string& prompt, const std::string& title,
                         const std::string& defaultText, bool masked) override;

    const std::vector<AskedDialog>& asked() const { return asked_; }
    void clearAsked() { asked_.clear(); }

private:
    std::deque<MsgBoxResult> messageAnswers_;
    std::deque<std::string> inputAnswers_;
    std::vector<AskedDialog> asked_;
};

}  // namespace platform::dialogs
