/*
 * Turns a message box or input box into text on out_ and reads the reply as a line from in_. Both
 * boxes print through header() and then read through readLine(), which also handles hidden typing.
 * Button sets and the default come from box_style.h as result numbers, which buttonName() turns
 * into the words shown and matched.
 */
#include "agent/app/console_dialogs.h"

#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <iostream>

#include "agent/app/box_style.h"

namespace kwm::app {

namespace {

// CR LF and a lone CR each become one line feed: "a\r\nb\rc" gives "a\nb\nc". A line feed on its
// own passes through unchanged.
std::string plainLines(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

const char* buttonName(int r) {
    switch (r) {
        case boxstyle::vbOK: return "OK";
        case boxstyle::vbCancel: return "Cancel";
        case boxstyle::vbAbort: return "Abort";
        case boxstyle::vbRetry: return "Retry";
        case boxstyle::vbIgnore: return "Ignore";
        case boxstyle::vbYes: return "Yes";
        default: return "No";
    }
}

void header(std::ostream& out, const std::string& title, const std::string& prompt) {
    if (!title.empty()) out << "[" << title << "] ";
    out << plainLines(prompt) << "\n";
}

}  // namespace

ConsoleDialogs::ConsoleDialogs() : ConsoleDialogs(std::cin, std::cerr) {}

bool ConsoleDialogs::readLine(std::string& line, bool masked) {
    out_.flush();
    // Echo is touched only when reading the real standard input from a terminal; a pipe or another
    // stream is read as it is.
    const bool hide = masked && &in_ == &std::cin && isatty(STDIN_FILENO);
    termios saved{};
    if (hide && tcgetattr(STDIN_FILENO, &saved) == 0) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    const bool ok = static_cast<bool>(std::getline(in_, line));
    if (hide) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        // With echo off the user's Enter does not move the cursor, so the line break is written
        // here.
        out_ << "\n";
    }
    // Input with CR LF ends leaves a CR behind getline; without this, a bare Enter would not count
    // as an empty line.
    if (ok && !line.empty() && line.back() == '\r') line.pop_back();
    return ok;
}

platform::dialogs::MsgBoxResult ConsoleDialogs::msgBox(const std::string& prompt, int style,
                                                       const std::string& title) {
    header(out_, title, prompt);
    const std::vector<int> results = boxstyle::buttons(style);
    // Style 260 is 4 + 256: Yes and No, with index 1 as default, so vbNo.
    const int byDefault = results[boxstyle::defaultIndex(style, results.size())];
    // With a single button there is nothing to choose, so no input line is consumed.
    if (results.size() == 1) return static_cast<platform::dialogs::MsgBoxResult>(byDefault);
    for (;;) {
        for (size_t i = 0; i < results.size(); ++i)
            out_ << (i ? " / " : "") << buttonName(results[i])
                 << (results[i] == byDefault ? " (default)" : "");
        out_ << "? ";
        std::string line;
        // End of input has to leave the loop, as asking again could never get an answer.
        if (!readLine(line, false)) return static_cast<platform::dialogs::MsgBoxResult>(byDefault);
        if (line.empty()) return static_cast<platform::dialogs::MsgBoxResult>(byDefault);
        // One letter is enough because the initials differ within each button set: "NO" matches
        // No, while "maybe" matches nothing and the choices are printed again.
        const char first = static_cast<char>(std::tolower(static_cast<unsigned char>(line[0])));
        for (int r : results)
            if (std::tolower(static_cast<unsigned char>(buttonName(r)[0])) == first)
                return static_cast<platform::dialogs::MsgBoxResult>(r);
    }
}

std::string ConsoleDialogs::inputBox(const std::string& prompt, const std::string& title,
                                     const std::string& defaultText, bool masked) {
    header(out_, title, prompt);
    if (!defaultText.empty() && !masked) out_ << "[" << defaultText << "] ";
    out_ << "> ";
    std::string line;
    // An empty result stands for cancelled, but an empty line with an empty default gives the
    // same.
    if (!readLine(line, masked)) return {};
    return line.empty() ? defaultText : line;
}

}  // namespace kwm::app
