// Message box and input box on Qt widgets, following the VB style flags.
#pragma once
#include <string>

#include "platform/dialogs/dialogs.h"

class QWidget;

namespace kwm::app {

class QtDialogs : public platform::dialogs::Dialogs {
public:
    /// `parent` centres the boxes; `programTitle` is the title of a box asked without one.
    QtDialogs(QWidget* parent, std::string programTitle)
        : parent_(parent), programTitle_(std::move(programTitle)) {}

    platform::dialogs::MsgBoxResult msgBox(const std::string& prompt, int style,
                                           const std::string& title) override;
    std::string inputBox(const std::string& prompt, const std::string& title,
                         const std::string& defaultText, bool masked) override;

private:
    QWidget* parent_;
    std::string programTitle_;
};

}  // namespace kwm::app
