#include "platform/dialogs/dialogs.h"

namespace platform::dialogs {

MsgBoxResult ScriptedDialogs::msgBox(const std::string& prompt, int style, const std::string& title) {
    asked_.push_back({AskedDialog::Message, prompt, title, style, {}, false});
    if (!messageAnswers_.empty()) {
        const auto r = messageAnswers_.front();
        messageAnswers_.pop_front();
        return r;
    }
    const int buttons = style & 7;
    return buttons == vbOKOnly ? vbOK : (buttons == vbOKCancel ? vbCancel : vbNo);
}

std::string ScriptedDialogs::inputBox(const std::string& prompt, const std::string& title,
                                      const std::string& defaultText, bool masked) {
    asked_.push_back({AskedDialog::Input, prompt, title, 0, defaultText, masked});
    if (inputAnswers_.empty()) return "quit";
    auto r = std::move(inputAnswers_.front());
    inputAnswers_.pop_front();
    return r;
}

}  // namespace platform::dialogs
