// The command-line tool's boxes: questions on the error stream, answers from the input stream.
#include <gtest/gtest.h>

#include <sstream>

#include "agent/app/console_dialogs.h"

namespace kwm::app {
namespace {

using namespace platform::dialogs;

TEST(ConsoleDialogs, MessageBoxAnswers) {
    struct Case {
        const char* input;
        int style;
        MsgBoxResult expected;
    };
    const Case cases[] = {
        {"y\n", vbYesNo, vbYes},
        {"NO\n", vbYesNo, vbNo},
        {"\n", vbYesNo | vbDefaultButton2, vbNo},   // Enter takes the default button
        {"", vbYesNo, vbYes},                        // end of input: default button
        {"maybe\nn\n", vbYesNo, vbNo},               // unknown answers ask again
        {"c\n", vbOKCancel, vbCancel},
        {"", vbOKOnly | vbCritical, vbOK},           // nothing to answer
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        std::istringstream in(c.input);
        std::ostringstream out;
        ConsoleDialogs d(in, out);
        EXPECT_EQ(d.msgBox("Line one\r\nline two", c.style, "Quit"), c.expected);
        EXPECT_EQ(out.str().rfind("[Quit] Line one\nline two\n", 0), 0u) << out.str();
    }
}

TEST(ConsoleDialogs, InputBoxTakesLineDefaultOrCancel) {
    struct Case {
        const char* input;
        bool masked;
        const char* expected;
    };
    const Case cases[] = {
        {"db.example\n", false, "db.example"},
        {"\n", false, "127.0.0.1"},
        {"", false, ""},
        {"secret\n", true, "secret"},
    };
    for (const Case& c : cases) {
        std::istringstream in(c.input);
        std::ostringstream out;
        ConsoleDialogs d(in, out);
        EXPECT_EQ(d.inputBox("Server?", "Setup", "127.0.0.1", c.masked), c.expected);
        // A masked box never shows its default text.
        EXPECT_EQ(out.str().find("127.0.0.1") != std::string::npos, !c.masked);
    }
}

}  // namespace
}  // namespace kwm::app
