/*
 * Seeds the in-memory window with an entry for each Control and Timer value, because the const
 * getters look entries up with at(), which throws when one is missing.
 */
#include "agent/core/window.h"

namespace kwm {

HeadlessWindow::HeadlessWindow() {
    // The flags are enabled, visible and checked, in that order.
    controls_[Control::cmdStart] = {"&Start", false, true, false};
    controls_[Control::cmdEnde] = {"&Ende", false, true, false};
    controls_[Control::cmdGueltigkeitsPruefung] = {"G\u00fcltigkeitspr\u00fcfung erneut durchf\u00fchren", false, true, false};
    controls_[Control::cmdWechseln] = {"&Zur manuellen Eingabe wechseln", false, false, false};
    controls_[Control::chkAuto] = {"Automatik Lauf", true, true, true};
    controls_[Control::chkLogging] = {"Enable log", true, true, false};
    timers_[Timer::Timer1] = {false, 200};
    timers_[Timer::Timer2] = {false, 10000};
    timers_[Timer::Timer3] = {true, 2};
    caption_ = "Brisko Exchange Admin";
}

}  // namespace kwm
