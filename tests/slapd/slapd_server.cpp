/*
 * Turns the options into arguments for the start script, runs it on the object's own folder and
 * reads the settings it leaves in slapd.env. The getters and exportEnvironment() answer from these
 * settings, which are empty before the first successful start().
 */
#include "tests/slapd/slapd_server.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace ravelin::test {

SlapdServer::SlapdServer() : SlapdServer(Options{}) {}

SlapdServer::SlapdServer(Options options) : options_(std::move(options)) {}

SlapdServer::~SlapdServer() {
    try {
        stop();
    } catch (...) {
    }
}

// Runs scripts/<args[0]> on this server's folder, then the further arguments.
int SlapdServer::runScript(std::vector<std::string> args, std::string* output) {
    const auto log = dir() / "script.out";
    args[0] = scriptPath(args[0]);
    // {"slapd-start", "--size-limit", "5"} becomes the script's path, the folder, "--size-limit",
    // "5".
    args.insert(args.begin() + 1, dir().string());
    const int rc = runProgram(args, log);
    if (output) *output = readFile(log);
    return rc;
}

bool SlapdServer::start() {
    if (running_) return true;
    std::vector<std::string> args{"slapd-start"};
    if (!options_.organisation.empty()) {
        args.insert(args.end(), {"--organisation", options_.organisation, "--server", options_.server});
    }
    for (const auto& f : options_.ldif) args.insert(args.end(), {"--ldif", f.string()});
    if (options_.sizeLimit > 0) args.insert(args.end(), {"--size-limit", std::to_string(options_.sizeLimit)});
    std::string out;
    const int rc = runScript(args, &out);
    // 77 lets the caller skip the test; other failures throw.
    if (rc == 77) {
        reason_ = out.empty() ? "slapd is not installed" : out;
        return false;
    }
    if (rc != 0) throw std::runtime_error("slapd-start failed: " + out);
    env_ = readEnvFile(dir() / "slapd.env");
    running_ = true;
    return true;
}

void SlapdServer::stop() {
    if (!running_) return;
    runScript({"slapd-stop"}, nullptr);
    running_ = false;
}

void SlapdServer::restart() {
    // The folder lives as long as the object, so the data outlasts the stop. Here even a 77 from
    // start() becomes an exception.
    stop();
    if (!start()) throw std::runtime_error("slapd did not start again: " + reason_);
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
    // Reads one line, so a newline at the end of the file does not become part of the password.
    std::getline(in, pw);
    return pw;
}

// Gives 0 before the first start, when the setting is empty.
int SlapdServer::port() const { return std::atoi(env("SLAPD_PORT").c_str()); }

}  // namespace ravelin::test
