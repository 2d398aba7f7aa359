#include "tests/slapd/slapd_server.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace ravelin::test {
namespace fs = std::filesystem;

SlapdServer::SlapdServer() : SlapdServer(Options{}) {}

SlapdServer::SlapdServer(Options options) : options_(std::move(options)) {
    std::string tmpl = (fs::temp_directory_path() / "ravelin-slapd-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("cannot create a temporary folder");
    dir_ = tmpl;
}

SlapdServer::~SlapdServer() {
    try {
        stop();
    } catch (...) {
    }
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

int SlapdServer::runScript(const std::vector<std::string>& args, std::string* output) {
    const fs::path log = dir_ / "script.out";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot run " + args[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (output) {
        std::ifstream in(log);
        std::stringstream s;
        s << in.rdbuf();
        *output = s.str();
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

bool SlapdServer::start() {
    if (running_) return true;
    std::vector<std::string> args{std::string(RAVELIN_SOURCE_DIR) + "/scripts/slapd-start",
                                  dir_.string()};
    if (!options_.organisation.empty()) {
        args.insert(args.end(), {"--organisation", options_.organisation, "--server", options_.server});
    }
    for (const auto& f : options_.ldif) args.insert(args.end(), {"--ldif", f.string()});
    std::string out;
    const int rc = runScript(args, &out);
    if (rc == 77) {
        reason_ = out.empty() ? "slapd is not installed" : out;
        return false;
    }
    if (rc != 0) throw std::runtime_error("slapd-start failed: " + out);
    readEnvironment();
    running_ = true;
    return true;
}

void SlapdServer::stop() {
    if (!running_) return;
    runScript({std::string(RAVELIN_SOURCE_DIR) + "/scripts/slapd-stop", dir_.string()}, nullptr);
    running_ = false;
}

void SlapdServer::restart() {
    stop();
    if (!start()) throw std::runtime_error("slapd did not start again: " + reason_);
}

void SlapdServer::readEnvironment() {
    // The file is written by slapd-start with bash's %q quoting; our values only escape ',' and ' '.
    std::ifstream in(dir_ / "slapd.env");
    std::string line;
    env_.clear();
    while (std::getline(in, line)) {
        if (line.rfind("export ", 0) != 0) continue;
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string value;
        const std::string raw = line.substr(eq + 1);
        for (size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] == '\\' && i + 1 < raw.size()) {
                value += raw[++i];
            } else if (raw[i] != '\'') {
                value += raw[i];
            }
        }
        env_[line.substr(7, eq - 7)] = value;
    }
}

void SlapdServer::exportEnvironment() const {
    for (const char* name : {"LDAPURI", "LDAPBINDDN", "BINDDN", "LDAPBASE", "RAVELIN_LDAP_PASSWORD_FILE"}) {
        setenv(name, env(name).c_str(), 1);
    }
}

std::string SlapdServer::env(const std::string& name) const {
    auto it = env_.find(name);
    return it == env_.end() ? std::string() : it->second;
}

std::string SlapdServer::password() const {
    std::ifstream in(passwordFile());
    std::string pw;
    std::getline(in, pw);
    return pw;
}

int SlapdServer::port() const { return std::atoi(env("SLAPD_PORT").c_str()); }

}  // namespace ravelin::test
