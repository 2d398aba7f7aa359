// The command-line account tool (minor 4): the check of its command line at start-up and the run
// that enters the account and provisions it in one work cycle.
#pragma once

#include "agent/core/agent.h"

namespace kwm {

/// Checks the command line; when the check fails, writes the usage text to standard output and
/// ends the program (kKonsoleAbgelehnt, or kKonsoleDatenbankFehler when the database failed the
/// check). A successful check returns without output of its own.
void fncKonsolenModus(Agent& agent);

/// Cuts the seven switch values out of agent.commandLine, checks the account type, that the domain
/// is a DNS name and that every value fits its column, looks up the parent account and its right
/// to create this type within its limit, fills the varConsole* state and writes its messages to
/// standard output. True when the account may be created.
bool fncKommandozeileAuswerten(Agent& agent);

/// The run after start-up: stops the timers, enters the account (or re-marks an existing one),
/// runs one work cycle through cmdStart_Click and ends the program: kKonsoleFertig when the row
/// was written or marked, else kKonsoleDatenbankFehler. When the marking failed, no cycle runs;
/// when the row was neither written nor found, that is said before the cycle. Never returns.
[[noreturn]] void prcKonsolenBenutzerAnlegen(Agent& agent);

/// Appends the new account row to User with the console marker 'K' (values bound as parameters).
/// "" when written; after a database error, what fncKonsolenBenutzerMarkieren returns.
std::string fncKonsolenBenutzerEintragen(Agent& agent);

/// Finds the created row of the same account and sets its console marker. "" when done (found or
/// not), else the description of the database error that stopped it.
std::string fncKonsolenBenutzerMarkieren(Agent& agent);

}  // namespace kwm
