// Shows the real window as start-up leaves it, with a few console lines, and saves it as a PNG.
#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QTimer>
#include <cstdio>

#include "agent/app/frm_exchange_admin.h"
#include "agent/core/console.h"
#include "agent/core/main_form.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    kwm::app::frmExchangeAdmin form;
    platform::dialogs::ScriptedDialogs dialogs;
    kwm::Agent agent(form, dialogs, kwm::Version{4, 0, 28}, "KWM", "");
    agent.timeText = [] { return std::string("31.12.2026 09:10:34"); };
    agent.hooks.prcProgrammStart = [](kwm::Agent& a) {
        a.window.setCaption("KWM V4.28");
        a.window.setTimerInterval(kwm::Timer::Timer2, 10000);
        kwm::prcFensterEinrichten(a);
        kwm::fncInfo(a, "Lade Daten aus der Ini-Datei...", "");
        kwm::fncInfo(a, "Stelle Verbindung mit Datenbank 'User' her...", "");
        kwm::prcGueltigkeitspruefung(a);
        kwm::prcSchaltflaechenAktivieren(a);
        kwm::prcKundenOberflaeche(a);
        kwm::fncInfo(a, "", "");
        kwm::fncInfo(a, std::string(41, '-'), "");
        kwm::fncInfo(a, "", "");
    };
    form.attach(agent);

    bool saved = false;
    QTimer::singleShot(700, [&] {
        const QPixmap shot = form.grab();
        saved = !shot.isNull() && shot.width() > 200 && shot.save(QString::fromLocal8Bit(argv[1]), "PNG");
        QCoreApplication::quit();
    });
    app.exec();
    if (!saved) std::fprintf(stderr, "no screenshot written to %s\n", argv[1]);
    else std::printf("screenshot: %s\n", argv[1]);
    return saved ? 0 : 1;
}
