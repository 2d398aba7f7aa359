// Procedures of the agent that the main form calls but that live elsewhere. The program fills them
// in once (installHooks) before the window's timers run; an empty hook does nothing, so the window
// and its handlers work on their own in tests.
#pragma once
#include <functional>

namespace kwm {

class Agent;

struct Hooks {
    /// The start-up routine, run once from the start-up timer.
    std::function<void(Agent&)> prcProgrammStart;
    /// The command-line account run (minor 4), called by the start-up timer after start-up; it ends
    /// the program.
    std::function<void(Agent&)> prcKonsolenBenutzerAnlegen;
    /// Connects the six database connections; returns when the last one is connected.
    std::function<void(Agent&)> prcVerbinden;
    /// One work cycle.
    std::function<void(Agent&)> start;
};

/// Puts the program's procedures into agent.hooks. Called by every main() before the event loop.
void installHooks(Agent& agent);

}  // namespace kwm
