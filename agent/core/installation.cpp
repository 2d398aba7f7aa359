#include "agent/core/installation.h"

#include "agent/core/program_folder.h"
#include "platform/ini/ini.h"

#include <stdexcept>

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
    s.folderDemoAddress1 = read("FolderDemoAddress1");
    s.folderDemoAddress2 = read("FolderDemoAddress2");
    const std::string demos = read("AclDemoAddresses");
    for (size_t start = 0; start <= demos.size();) {
        size_t end = demos.find(',', start);
        if (end == std::string::npos) end = demos.size();
        std::string item = demos.substr(start, end - start);
        item.erase(0, item.find_first_not_of(' '));
        item.erase(item.find_last_not_of(' ') + 1);
        if (!item.empty()) s.aclDemoAddresses.push_back(item);
        start = end + 1;
    }
    try {
        const std::string port = read("WebStorePort");
        s.webStorePort = port.empty() ? 0 : std::stoi(port);
    } catch (const std::exception&) {
        s.webStorePort = 0;
    }
    return s;
}

}  // namespace kwm
