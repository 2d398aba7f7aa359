/*
 * Runs a database server through the start and stop scripts and hands tests its connection data.
 * The constructor makes a folder, starts the server there and reads the settings that the start
 * script leaves in its env file; the other methods work from those values. shared() keeps one
 * instance for the process and exports its environment, which ODBC connections need before they
 * use connectionString(). stop() ends the server and removes its folder.
 */
#include "tests/mariadb/mariadb_server.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "tests/support/test_support.h"

namespace ravelin::test {
namespace {

// Stops the server of that folder and removes the folder.
void stopAndRemove(const std::string& dir) {
    runProgram({scriptPath("mariadb-stop"), dir, "--remove"}, "/dev/null");
}

// The static is first reached in shared() before the exit handler is registered. Exit runs in
// reverse order, so the handler still finds the pointer alive.
std::unique_ptr<MariaDbServer>& sharedServer() {
    static std::unique_ptr<MariaDbServer> server;
    return server;
}
std::string& sharedReason() {
    static std::string reason;
    return reason;
}

}  // namespace

MariaDbServer* MariaDbServer::shared() {
    // Set before the attempt, so a failed start is not repeated: later calls return nullptr at
    // once and reason() keeps the first error.
    static bool tried = false;
    if (!tried) {
        tried = true;
        try {
            sharedServer() = std::make_unique<MariaDbServer>();
            sharedServer()->exportEnvironment();
            // Stop the server when the test binary ends, also after a failed assertion.
            std::atexit([] { sharedServer().reset(); });
        } catch (const std::exception& e) {
            sharedReason() = e.what();
        }
    }
    return sharedServer().get();
}

const std::string& MariaDbServer::reason() { return sharedReason(); }

MariaDbServer::MariaDbServer() {
    // The folder goes with the server: mariadb-stop --remove, or the watcher when the binary ends.
    dir_ = makeTempFolder("ravelin-mariadb").string();
    const RunOptions watch{{"MARIADB_WATCH_REMOVE=1", "MARIADB_WATCH_PID=" + std::to_string(getpid())}, {}};
    const int rc = runProgram({scriptPath("mariadb-start"), dir_}, dir_ + "/script.out", watch);
    if (rc != 0) {
        // The output lies in the folder that is removed next, so it is read first.
        const std::string out = readFile(dir_ + "/script.out");
        stopAndRemove(dir_);
        throw std::runtime_error("mariadb-start failed (" + std::to_string(rc) + "): " + out);
    }
    running_ = true;
    auto env = readEnvFile(dir_ + "/env");
    host_ = env["MARIADB_HOST"];
    port_ = std::atoi(env["MARIADB_PORT"].c_str());
    socket_ = env["MARIADB_SOCKET"];
    user_ = env["RAVELIN_DB_USER"];
    password_ = env["RAVELIN_DB_PASSWORD"];
    pid_ = std::atol(env["MARIADB_PID"].c_str());
    admin_ = env["MARIADB_ADMIN_USER"];
}

MariaDbServer::~MariaDbServer() { stop(); }

void MariaDbServer::stop() {
    // Makes a second call harmless, such as the destructor's after an explicit stop().
    if (!running_) return;
    running_ = false;
    stopAndRemove(dir_);
}

void MariaDbServer::exportEnvironment() const {
    setenv("ODBCSYSINI", (dir_ + "/odbc").c_str(), 1);
    setenv("ODBCINSTINI", "odbcinst.ini", 1);
    setenv("ODBCINI", (dir_ + "/odbc/odbc.ini").c_str(), 1);
    setenv("MYSQL_UNIX_PORT", socket_.c_str(), 1);
}

std::string MariaDbServer::connectionString() const {
    return "DRIVER={MySQL ODBC 3.51 Driver};SERVER=" + host_ + ";PORT=" + std::to_string(port_) +
           ";DATABASE=exchange; USER=" + user_ + ";PASSWORD=" + password_ + ";OPTION=3;";
}

std::string MariaDbServer::sql(const std::string& statements, const std::string& database) const {
    TempFolder work("ravelin-sql");
    std::ofstream(work.path() / "in", std::ios::binary) << statements << "\n";
    // --no-defaults must be the first option for the client to accept it; it keeps the machine's
    // option files out of the tests.
    std::vector<std::string> args{"mariadb", "--no-defaults", "--socket=" + socket_, "-u" + admin_,
                                  "--batch", "--skip-column-names", "--default-character-set=utf8mb4"};
    if (!database.empty()) args.push_back(database);
    const int rc = runProgram(args, work.path() / "out", {{}, work.path() / "in"});
    std::string out = readFile(work.path() / "out");
    if (rc != 0) throw std::runtime_error("mariadb client failed: " + out);
    return out;
}

void MariaDbServer::resetDatabase() const {
    // The empty database name overrides the default "exchange", which the client could not open
    // while it does not exist.
    sql("DROP DATABASE IF EXISTS exchange; "
        "CREATE DATABASE exchange CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci;",
        "");
}

}  // namespace ravelin::test
