// The main form's handlers and procedures, free of Qt: each takes the agent and works through its
// window and dialogs interfaces, so tests call them directly and the Qt window only forwards its
// clicks and timer ticks here.
#pragma once
#include <exception>
#include <string>

#include "agent/core/agent.h"

namespace kwm {

/// The table name used in all SQL text: "User".
std::string fncUser();

/// The computer name as Windows keeps it in the registry, else the host name; at most 255
/// characters, the text before the first NUL.
std::string GetComputerName();

/// Enables cmdStart, cmdEnde, cmdWechseln and cmdGueltigkeitsPruefung.
void prcSchaltflaechenAktivieren(Agent& agent);
/// Disables cmdStart, cmdWechseln and cmdGueltigkeitsPruefung; cmdEnde stays as it is.
void prcSchaltflaechenSperren(Agent& agent);

/// Connects the database, then runs one work cycle (through agent.hooks).
void cmdStart_Click(Agent& agent);
/// Asks whether to quit; Yes throws EndProgram.
void cmdEnde_Click(Agent& agent);
/// Runs the validity report.
void cmdGueltigkeitsPruefung_Click(Agent& agent);
/// Toggles the work timer.
void chkAuto_Click(Agent& agent);
/// Shows where the log goes while logging is on.
void chkLogging_Click(Agent& agent);
/// The window was closed: ends the program.
[[noreturn]] void Form_Unload(Agent& agent);

/// Scroll timer: stops itself and scrolls the console to its end.
void Timer1_Timer(Agent& agent);
/// Work timer: starts a cycle unless one runs. An error anywhere in the tick clears the busy flag
/// and leaves one console line with its description.
void Timer2_Timer(Agent& agent);
/// Start-up timer: stops itself, hides the window and runs the start-up (and, in minor 4, the
/// command-line run).
void Timer3_Timer(Agent& agent);

/// The window part of start-up outside minor 4: maximised window, the pauses, status panel 2,
/// shown window, console size and the row of controls along the bottom (twips from the form size).
void prcFensterEinrichten(Agent& agent);
/// The reduced interface every mode shows: only "&Quit", "Automatic run" and "Enable log".
void prcKundenOberflaeche(Agent& agent);

/// The validity report: one separator line.
void prcGueltigkeitspruefung(Agent& agent);
/// One console line of 104 "-".
void prcTrennlinie(Agent& agent);

/// An error that no handler caught reached an event of the window: report it as the runtime
/// would ("Run-time error 'n':" and the description) and end the program with exit code 1.
[[noreturn]] void prcLaufzeitfehler(Agent& agent, const std::exception& error);

/// Description of an error as the Parts show it (a platform::Error's description, else what()).
std::string fehlerBeschreibung(const std::exception& error);

}  // namespace kwm
