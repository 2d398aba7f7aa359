// Message box and input box of the command-line tool, which has no display: the question goes to
// standard error and the answer comes from standard input. At the end of input a box takes its
// default button and an input box counts as cancelled.
#pragma once
#include <iosfwd>
#include <string>

#include "platform/dialogs/dialogs.h"

namespace kwm::app {

class ConsoleDialogs : public platform::dialogs::Dialogs {
public:
    ConsoleDialogs();
    ConsoleDialogs(std::istream& in, std::ostream& out) : in_(in), out_(out) {}

    platform::dialogs::MsgBoxResult msgBox(const std::string& prompt, int style,
                                           const std::string& title) override;
    std::string inputBox(const std::string& prompt, const std::string& title,
                         const std::string& defaultText, bool masked) override;

private:
    bool readLine(std::string& line, bool masked);

    std::istream& in_;
    std::ostream& out_;
};

}  // namespace kwm::app
