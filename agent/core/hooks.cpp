#include "agent/core/hooks.h"

#include "agent/core/agent.h"
#include "agent/core/main_form.h"
#include "agent/core/program_folder.h"

namespace kwm {

void installHooks(Agent& agent) {
    // Until the full start-up sequence is plugged in here, start-up runs the window's own steps
    // only; connecting and the cycle stay empty.
    agent.hooks.prcProgrammStart = [](Agent& a) {
        a.state.varPfadFuerIni = programFolderText();
        a.window.setTimerInterval(Timer::Timer2, 10000);
        if (a.minor() != 4) {
            prcFensterEinrichten(a);
            a.window.setTimerEnabled(Timer::Timer2, a.window.isChecked(Control::chkAuto));
            prcKundenOberflaeche(a);
            a.window.setWindowState(WindowState::Minimized);
        }
    };
}

}  // namespace kwm
