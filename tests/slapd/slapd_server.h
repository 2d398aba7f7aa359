// A private slapd for one test: started through scripts/slapd-start in a temporary folder, stopped
// by its PID through scripts/slapd-stop when the object goes.
#pragma once
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace ravelin::test {

class SlapdServer {
public:
    struct Options {
        std::string organisation;             // seed a mail organisation when not empty
        std::string server = "KWMTEST";       // computer name of its mail server
        std::vector<std::filesystem::path> ldif;  // further entries, "@SUFFIX@" = suffix
        int sizeLimit = 0;  // > 0: an unpaged search gives at most this many entries, a paged one all
    };

    SlapdServer();
    explicit SlapdServer(Options options);
    ~SlapdServer();
    SlapdServer(const SlapdServer&) = delete;
    SlapdServer& operator=(const SlapdServer&) = delete;

    /// False (with reason()) when slapd is not installed; throws std::runtime_error on other failures.
    bool start();
    void stop();
    /// Stop, then start again on the same port with the same data.
    void restart();
    bool running() const { return running_; }
    const std::string& reason() const { return reason_; }

    /// Sets LDAPURI, LDAPBINDDN, BINDDN, LDAPBASE and RAVELIN_LDAP_PASSWORD_FILE in this process.
    void exportEnvironment() const;

    const std::filesystem::path& dir() const { return dir_.path(); }
    std::string uri() const { return env("LDAPURI"); }
    std::string bindDn() const { return env("LDAPBINDDN"); }
    std::string suffix() const { return env("SLAPD_SUFFIX"); }
    std::string passwordFile() const { return env("RAVELIN_LDAP_PASSWORD_FILE"); }
    std::string password() const;  // for tests that need explicit credentials
    int port() const;
    std::string env(const std::string& name) const;

private:
    int runScript(std::vector<std::string> args, std::string* output);

    Options options_;
    TempFolder dir_{"ravelin-slapd"};
    std::map<std::string, std::string> env_;
    bool running_ = false;
    std::string reason_;
};

}  // namespace ravelin::test
