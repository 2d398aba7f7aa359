// Fixed values that belong to one installation rather than to the program. Each is read from the
// section [Installation] of Ravelin.ini; none has a built-in value, and an empty one turns off the
// branch that compares with it.
#pragma once
#include <string>

namespace kwm {

struct InstallationSettings {
    /// Directory default naming context of a development machine, on which the command-line tool
    /// keeps the configured server address.
    std::string developmentDirectoryName;
    /// Dotted directory domain name and server address of the provider's own server, on which the
    /// network step never runs.
    std::string providerDirectoryName;
    std::string providerServerAddress;
    /// Extended code of the first domain administrator's initial password.
    std::string firstDomainAdminPasswordCode;
    /// Web domain of the provider that gets no recipient policy.
    std::string policyExcludedDomain;
    /// The command-line mailer of the access-data mails (key Mailer); empty sends no such mail.
    std::string mailerProgram;
};

/// Reads the section [Installation] of the INI file at `iniPath`.
InstallationSettings readInstallationSettings(const std::string& iniPath);

}  // namespace kwm
