/*
 * Moves the test process into its own network namespace, runs the scripts that start and stop a
 * domain controller there, and keeps the settings the start script prints. The getters and
 * exportEnvironment() read those settings, so they give empty values until start() has succeeded.
 * The namespace belongs to the process, not to the object, and later servers share it.
 */
#include "tests/samba/samba_server.h"

#include <sched.h>
#include <stdlib.h>
#include <unistd.h>

#include <sstream>
#include <stdexcept>

namespace ravelin::test {
namespace {

// The whole process leaves the host's network for good: Samba and the client share the namespace.
bool privateNetwork(std::string& reason, const std::filesystem::path& log) {
    static int state = 0;  // 0 not tried, 1 entered, -1 failed
    if (state == 0) {
        // Set before the attempts, so each failing branch leaves -1 and a later call does not try
        // again. Such a call gets the general reason below.
        state = -1;
        if (geteuid() != 0) {
            reason = "needs root for a network namespace of its own";
        } else if (unshare(CLONE_NEWNET) != 0) {
            reason = "cannot create a network namespace";
        } else if (runProgram({"ip", "link", "set", "lo", "up"}, log) != 0) {
            reason = "cannot bring up loopback in the namespace";
        } else {
            state = 1;
        }
    }
    if (state < 0 && reason.empty()) reason = "no private network namespace";
    return state > 0;
}

}  // namespace

SambaServer::~SambaServer() {
    try {
        stop();
    } catch (...) {
    }
}

bool SambaServer::start() {
    if (running_) return true;
    if (!privateNetwork(reason_, dir_.path() / "ip.out")) return false;
    const auto log = dir_.path() / "start.out";
    std::vector<std::string> args{scriptPath("samba-start"), (dir_.path() / "run").string(), SAMBA_TEMPLATE_DIR};
    if (!options_.mailServer.empty()) args.insert(args.end(), {"--mail", options_.mailServer, options_.organisation});
    const int rc = runProgram(args, log);
    const std::string out = readFile(log);
    // 77 means that a precondition is missing, so the caller can skip; other non-zero codes throw.
    if (rc == 77) {
        reason_ = out.empty() ? "samba is not installed" : out;
        return false;
    }
    if (rc != 0) throw std::runtime_error("samba-start failed: " + out);
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        // Splits at the first '=' only: SAMBA_BASE=DC=ravelin,DC=test gives the key SAMBA_BASE and
        // the value DC=ravelin,DC=test.
        if (const auto eq = line.find('='); eq != std::string::npos && line.rfind("SAMBA_", 0) == 0) {
            values_[line.substr(0, eq)] = line.substr(eq + 1);
        }
    }
    running_ = true;
    return true;
}

void SambaServer::stop() {
    if (!running_) return;
    runProgram({scriptPath("samba-stop"), (dir_.path() / "run").string()}, dir_.path() / "stop.out");
    running_ = false;
}

void SambaServer::exportEnvironment(const std::string& uri) const {
    setenv("LDAPURI", uri.c_str(), 1);
    setenv("LDAPBINDDN", adminDn().c_str(), 1);
    setenv("BINDDN", adminDn().c_str(), 1);
    setenv("LDAPBASE", base().c_str(), 1);
    setenv("RAVELIN_LDAP_PASSWORD_FILE", passwordFile().c_str(), 1);
}

std::string SambaServer::value(const std::string& key) const {
    auto it = values_.find(key);
    return it == values_.end() ? std::string() : it->second;
}

}  // namespace ravelin::test
