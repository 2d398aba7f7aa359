#include "agent/core/installation.h"

#include "agent/core/program_folder.h"
#include "platform/ini/ini.h"

namespace kwm {

InstallationSettings readInstallationSettings(const std::string& iniPath) {
    const auto file = toFsPath(iniPath);
    const auto read = [&](const char* key) {
        std::string value;
        platform::ini::getPrivateProfileString("Installation", key, "", value, platform::ini::kSettingBufferSize,
                                               file);
        return value;
    };
    InstallationSettings s;
    s.developmentDirectoryName = read("DevelopmentDirectoryName");
    s.providerDirectoryName = read("ProviderDirectoryName");
    s.providerServerAddress = read("ProviderServerAddress");
    s.firstDomainAdminPasswordCode = read("FirstDomainAdminPasswordCode");
    s.policyExcludedDomain = read("PolicyExcludedDomain");
    s.mailerProgram = read("Mailer");
    return s;
}

}  // namespace kwm
