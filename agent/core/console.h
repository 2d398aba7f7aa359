// The agent's one reporter: the console text box, the optional log file KWMLog.txt in the program
// folder, and the standard output writer of the command-line tool.
#pragma once
#include <string>

#include "agent/core/agent.h"

namespace kwm {

/// Closes the open console line with `OKoderFehlgeschlagen` (appended as is, no blank added) and
/// opens a new one with the time text and `Text`. Every 250th call clears the console first.
/// While "Enable log" is checked the line (without the status word) also goes to KWMLog.txt.
void fncInfo(Agent& agent, const std::string& Text, const std::string& OKoderFehlgeschlagen);

/// Appends one line and CR LF to KWMLog.txt in Windows-1252; every error is swallowed.
void prcLogSchreiben(const std::string& line);

/// Writes the text (Windows-1252, no line end added) to standard output in one write;
/// false when that write fails.
bool WriteLine(const std::string& text);

/// The local date and time as "dd.mm.yyyy hh:mm:ss".
std::string currentTimeText();

}  // namespace kwm
