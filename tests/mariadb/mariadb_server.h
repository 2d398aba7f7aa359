// A private MariaDB server for tests: scripts/mariadb-start in a temporary folder, stopped by PID
// when the test binary ends. One server serves the whole test binary.
#pragma once
#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace ravelin::test {

class MariaDbServer {
public:
    /// The test binary's server, started on first use; nullptr when it cannot start (reason()).
    /// Starting also points ODBC (ODBCSYSINI) at the server's private driver registration.
    static MariaDbServer* shared();
    static const std::string& reason();

    /// Starts a server in a fresh temporary folder; throws std::runtime_error on failure.
    MariaDbServer();
    ~MariaDbServer();
    MariaDbServer(const MariaDbServer&) = delete;
    MariaDbServer& operator=(const MariaDbServer&) = delete;

    const std::string& dir() const { return dir_; }
    const std::string& host() const { return host_; }  // loopback address the server listens on
    int port() const { return port_; }                 // 3306 unless MARIADB_PORT says otherwise
    const std::string& socket() const { return socket_; }
    const std::string& user() const { return user_; }
    const std::string& password() const { return password_; }
    long pid() const { return pid_; }

    /// The agent's connection string for this server.
    std::string connectionString() const;

    /// Runs SQL as the server's administrator over its socket (mariadb client); throws on failure.
    /// Returns the client's tab-separated output without column names.
    std::string sql(const std::string& statements, const std::string& database = "exchange") const;

    /// Drops and recreates the empty `exchange` database.
    void resetDatabase() const;

    /// Sets the environment (ODBCSYSINI, ODBCINSTINI, MYSQL_UNIX_PORT) of this process.
    void exportEnvironment() const;

    void stop();

private:
    std::string dir_, host_, socket_, user_, password_, admin_;
    int port_ = 0;
    long pid_ = 0;
    bool running_ = false;
};

}  // namespace ravelin::test

/// In a test body: `RAVELIN_REQUIRE_MARIADB(server);` declares `server` (the shared server) or skips
/// the test with the reason when none can start.
#define RAVELIN_REQUIRE_MARIADB(var)                                                  \
    ::ravelin::test::MariaDbServer* var = ::ravelin::test::MariaDbServer::shared();   \
    if (var == nullptr) GTEST_SKIP() << "MariaDB not available: " << ::ravelin::test::MariaDbServer::reason()
