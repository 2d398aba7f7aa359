// A private Samba Active Directory domain controller for one test binary: the process moves into a
// network namespace of its own first (root only), then scripts/samba-start runs Samba in a
// temporary folder on 389/636 of that namespace's loopback; stopped by its PID when the object goes.
#pragma once
#include <map>
#include <string>
#include <utility>

#include "tests/support/test_support.h"

namespace ravelin::test {

class SambaServer {
public:
    struct Options {
        /// Non-empty: the domain extended for the agent (mail schema, this organisation with this
        /// mail server, address lists) with a certificate of its own CA, see scripts/samba-mail-extension.
        std::string mailServer;
        std::string organisation;
    };
    SambaServer() = default;
    explicit SambaServer(Options options) : options_(std::move(options)) {}
    ~SambaServer();
    SambaServer(const SambaServer&) = delete;
    SambaServer& operator=(const SambaServer&) = delete;

    /// False (with reason()) when not root, Samba is not installed or the domain cannot be
    /// provisioned here; throws std::runtime_error when a provisioned Samba does not start.
    bool start();
    void stop();
    const std::string& reason() const { return reason_; }

    std::string base() const { return value("SAMBA_BASE"); }            // "DC=ravelin,DC=test"
    std::string adminDn() const { return "CN=Administrator,CN=Users," + base(); }
    std::string passwordFile() const { return value("SAMBA_ADMIN_PASSWORD_FILE"); }
    std::string password() const { return readFile(passwordFile()); }
    /// The CA that signed the server's certificate (mail domains only).
    std::string caFile() const { return value("SAMBA_CA_FILE"); }
    /// Points this process's directory client at the server (LDAPURI, BINDDN, password file).
    void exportEnvironment(const std::string& uri = "ldap://127.0.0.1/") const;

private:
    std::string value(const std::string& key) const;

    Options options_;
    TempFolder dir_{"ravelin-samba"};
    std::map<std::string, std::string> values_;
    bool running_ = false;
    std::string reason_;
};

}  // namespace ravelin::test
