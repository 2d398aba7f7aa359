// The command-line account tool (minor 4): the check of its command line at start-up.
#pragma once

#include "agent/core/agent.h"

namespace kwm {

/// Checks the command line; when the check fails, writes the usage text to standard output and
/// ends the program (EndProgram{0}). A successful check returns without output of its own.
void fncKonsolenModus(Agent& agent);

/// Cuts the seven switch values out of agent.commandLine, checks the account type, looks up the
/// parent account and its right to create this type within its limit, fills the varConsole*
/// state and writes its messages to standard output. True when the account may be created.
bool fncKommandozeileAuswerten(Agent& agent);

}  // namespace kwm
