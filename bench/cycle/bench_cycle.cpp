// Prints how long one work cycle of the provisioning agent takes per waiting row, against a private
// MariaDB and slapd (with a mail organisation) on loopback: the whole Exchange 2003 path of a row,
// from the field check to the write-back and the address books.
// usage: bench_cycle [ROWS]   (default 50)
#include <chrono>
#include <cstdio>
#include <string>

#include "agent/app/wiring.h"
#include "agent/core/cycle.h"
#include "agent/core/datenbank.h"
#include "agent/core/schema.h"
#include "platform/directory/directory.h"
#include "platform/registry/registry.h"
#include "tests/mariadb/mariadb_server.h"
#include "tests/slapd/slapd_server.h"

namespace {

using Clock = std::chrono::steady_clock;

class SilentDialogs : public platform::dialogs::ScriptedDialogs {};

}  // namespace

int main(int argc, char** argv) {
    const int rows = argc > 1 ? std::stoi(argv[1]) : 50;
    try {
        char folder[] = "/tmp/ravelin-bench-XXXXXX";
        if (!mkdtemp(folder)) return 1;
        setenv("KWM_PROGRAM_DIR", folder, 1);
        setenv("RAVELIN_REGISTRY_DIR", folder, 1);
        namespace reg = platform::registry;
        const char* key = "SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ComputerName";
        reg::createKey(reg::Hive::LocalMachine, key);
        reg::setValue(reg::Hive::LocalMachine, key, "ComputerName", reg::REG_SZ, reg::wideStringData("localhost"));

        ravelin::test::MariaDbServer db;
        db.exportEnvironment();
        ravelin::test::SlapdServer slapd({.organisation = "Hosting AG", .server = "localhost", .ldif = {}});
        if (!slapd.start()) {
            std::fprintf(stderr, "slapd: %s\n", slapd.reason().c_str());
            return 1;
        }
        slapd.exportEnvironment();
        platform::directory::Session::ResetDefault();

        kwm::HeadlessWindow window;
        SilentDialogs dialogs;
        kwm::Agent agent(window, dialogs, kwm::Version{4, 0, 28}, "KWM", "");
        kwm::app::installSubsystems(agent);
        auto& s = agent.state;
        s.varDatenbankServerIP = db.host();
        s.varDatenbankServerBenutzername = db.user();
        s.varDatenbankServerPasswort = db.password();
        s.BriskoServerIP = "127.0.0.1";
        s.varDCDCDC = slapd.suffix();
        s.varTOPLEVEL = "example.test";
        s.varOrganisation = s.BriskoOrganisation = "Hosting AG";
        s.varMailboxStoreQuota = s.varMailboxOverQuotaLimit = s.varMailboxHardLimit = "1000000";
        s.varEmpfaengerrichtlinienPasswort = slapd.password();
        kwm::prcVerbinden(agent);
        kwm::prcTabellenAnlegenMySQL(agent);

        std::string insert = "INSERT INTO `User` (Server, DomainInExchange, Domain, BenutzerNameInAD, Vorname, Nachname, "
                             "AngezeigterName, KontoAnmeldeName, Beschreibung) VALUES ";
        for (int i = 0; i < rows; ++i) {
            const std::string n = std::to_string(i), d = "kunde" + std::to_string(i % 10) + ".test";
            insert += std::string(i ? "," : "") + "('127.0.0.1','" + d + "','" + d + "','user " + n + "','user','" + n +
                      "','user " + n + "','login" + n + "','bench')";
        }
        db.sql(insert);

        const auto t = Clock::now();
        kwm::start(agent);
        const double seconds = std::chrono::duration<double>(Clock::now() - t).count();
        const std::string done = db.sql("SELECT COUNT(*) FROM `User` WHERE Angelegt='True'");
        std::printf("one cycle over %d waiting rows (10 domains): %.2f s, %.1f ms per row, rows created: %s", rows,
                    seconds, 1000 * seconds / rows, done.c_str());
        std::string rm = std::string("rm -rf ") + folder;
        return std::system(rm.c_str()) == 0 ? 0 : 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_cycle: %s\n", e.what());
        return 1;
    }
}
