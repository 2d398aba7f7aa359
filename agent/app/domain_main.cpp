// main() of the command-line tool (minor 4): the agent on the headless window, without Qt and
// without an event loop; the start-up timer's one tick is run directly.
#include <exception>

#include "agent/app/command_line.h"
#include "agent/app/console_dialogs.h"
#include "agent/core/agent.h"
#include "agent/app/wiring.h"
#include "agent/core/hooks.h"
#include "agent/core/main_form.h"

int main(int argc, char** argv) {
    kwm::HeadlessWindow window;
    kwm::app::ConsoleDialogs dialogs;
    kwm::Agent agent(window, dialogs,
                     kwm::Version{RAVELIN_VERSION_MAJOR, RAVELIN_VERSION_MINOR, RAVELIN_VERSION_REVISION},
                     RAVELIN_PROGRAM_TITLE, kwm::app::commandLineText(argc, argv));
    kwm::installHooks(agent);
    kwm::app::installSubsystems(agent);
    try {
        try {
            kwm::Timer3_Timer(agent);
        } catch (const std::exception& e) {
            // Not the command line's fault: a server failed the run.
            try {
                kwm::prcLaufzeitfehler(agent, e);
            } catch (const kwm::EndProgram&) {
            }
            return kwm::kKonsoleDatenbankFehler;
        }
    } catch (const kwm::EndProgram& e) {
        return e.exitCode;
    }
    return kwm::kKonsoleFertig;
}
