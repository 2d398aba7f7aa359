#include "tests/mariadb/mariadb_server.h"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>

namespace ravelin::test {
namespace {

std::string shellQuote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

// Runs a shell command; returns its exit status and standard output.
int run(const std::string& command, std::string& output, const std::string& input = {}) {
    std::string cmd = command;
    std::string inputFile;
    if (!input.empty()) {
        char name[] = "/tmp/ravelin-sql-XXXXXX";
        int fd = mkstemp(name);
        if (fd < 0) throw std::runtime_error("mkstemp failed");
        ::close(fd);
        inputFile = name;
        std::ofstream(inputFile, std::ios::binary) << input;
        cmd += " <" + shellQuote(inputFile);
    }
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) throw std::runtime_error("popen failed");
    std::array<char, 4096> buf{};
    output.clear();
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) output.append(buf.data(), n);
    int status = pclose(p);
    if (!inputFile.empty()) std::filesystem::remove(inputFile);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Reads the `export KEY='value'` lines that mariadb-start writes.
std::map<std::string, std::string> readEnvFile(const std::string& path) {
    std::map<std::string, std::string> values;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("export ", 0) != 0) continue;
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(7, eq - 7), raw = line.substr(eq + 1), value;
        bool quoted = false;
        for (size_t i = 0; i < raw.size(); ++i) {
            char c = raw[i];
            if (c == '\'') quoted = !quoted;
            else if (c == '\\' && !quoted && i + 1 < raw.size()) value += raw[++i];
            else value += c;
        }
        values[key] = value;
    }
    return values;
}

std::string scriptsDir() {
    if (const char* d = std::getenv("RAVELIN_SCRIPTS_DIR"); d && *d) return d;
    return RAVELIN_SCRIPTS_DIR;
}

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
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/ravelin-mariadb-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a temporary folder");
    dir_ = pattern;
    std::string out;
    int rc = run("MARIADB_WATCH_REMOVE=1 MARIADB_WATCH_PID=" + std::to_string(getpid()) + " " + shellQuote(scriptsDir() + "/mariadb-start") +
                     " " + shellQuote(dir_) + " 2>&1",
                 out);
    if (rc != 0) {
        std::string ignored;
        run(shellQuote(scriptsDir() + "/mariadb-stop") + " " + shellQuote(dir_) + " --remove", ignored);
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
    if (!running_) return;
    running_ = false;
    std::string ignored;
    run(shellQuote(scriptsDir() + "/mariadb-stop") + " " + shellQuote(dir_) + " --remove", ignored);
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
    std::string out;
    std::string cmd = "mariadb --no-defaults --socket=" + shellQuote(socket_) +
                      " -u" + shellQuote(admin_) + " --batch --skip-column-names --default-character-set=utf8mb4";
    if (!database.empty()) cmd += " " + shellQuote(database);
    int rc = run(cmd + " 2>&1", out, statements + "\n");
    if (rc != 0) throw std::runtime_error("mariadb client failed: " + out);
    return out;
}

void MariaDbServer::resetDatabase() const {
    sql("DROP DATABASE IF EXISTS exchange; "
        "CREATE DATABASE exchange CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci;",
        "");
}

}  // namespace ravelin::test
