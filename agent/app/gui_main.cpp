// main() of the window builds (KWM, PXR, the configuration editor); the build fixes the version
// and the program title.
#include <QApplication>

#include "agent/app/command_line.h"
#include "agent/app/frm_exchange_admin.h"
#include "agent/app/qt_dialogs.h"
#include "agent/core/agent.h"
#include "agent/app/wiring.h"
#include "agent/core/hooks.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The program ends only through its own End (quit question, closed window), never because
    // its last visible window went away.
    app.setQuitOnLastWindowClosed(false);
    // Qt has taken its own options out of argv by now.
    const std::string commandLine = kwm::app::commandLineText(argc, argv);

    kwm::app::frmExchangeAdmin form;
    kwm::app::QtDialogs dialogs(&form, RAVELIN_PROGRAM_TITLE);
    kwm::Agent agent(form, dialogs,
                     kwm::Version{RAVELIN_VERSION_MAJOR, RAVELIN_VERSION_MINOR, RAVELIN_VERSION_REVISION},
                     RAVELIN_PROGRAM_TITLE, commandLine);
    kwm::installHooks(agent);
    kwm::app::installSubsystems(agent);
    form.attach(agent);
    const int rc = app.exec();
    return form.ending() ? form.exitCode() : rc;
}
