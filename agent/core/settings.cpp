#include "agent/core/settings.h"

#include "agent/core/build_settings.h"
#include "agent/core/directory_names.h"
#include "agent/core/local_address.h"
#include "agent/core/password_encoding.h"
#include "agent/core/program_folder.h"
#include "agent/core/root_dse.h"
#include "platform/ini/ini.h"
#include "platform/text/cp1252.h"

namespace kwm {
namespace reg = platform::registry;
namespace {

// The settings in the order they are read and asked, with the shared-state variable of each.
struct Setting {
    const char* key;
    const char* section;
    std::string SharedState::*variable;
};
const Setting kSettings[] = {
    {"DatenbankServerIP", "Ravelin", &SharedState::varDatenbankServerIP},
    {"DatenbankServerPasswort", "Ravelin", &SharedState::varDatenbankServerPasswort},
    {"DatenbankServerBenutzername", "Ravelin", &SharedState::varDatenbankServerBenutzername},
    {"ODBCTreiberName", "Ravelin", &SharedState::varODBCTreiberName},
    {"MailboxStoreQuota", "mailbox", &SharedState::varMailboxStoreQuota},
    {"MailboxOverQuotaLimit", "mailbox", &SharedState::varMailboxOverQuotaLimit},
    {"MailboxHardLimit", "mailbox", &SharedState::varMailboxHardLimit},
    {"ExchangeServerIP", "Ravelin", &SharedState::varExchangeServerIP},
    {"ExchangeAdministratorName", "Ravelin", &SharedState::varExchangeAdministratorName},
    {"ExchangeAdministratorPasswort", "Ravelin", &SharedState::varExchangeAdministratorPasswort},
    {"ExchangeVollst\u00e4ndigerDomainName", "Ravelin", &SharedState::varExchangeVollstaendigerDomainName},
    {"ExchangeOrganisation", "Ravelin", &SharedState::varExchangeOrganisation},
    {"TopLevelDomainNameFuerStandardMail", "Ravelin", &SharedState::varTopLevelDomainNameFuerStandardMail},
    {"EmpfaengerrichtlinienPasswort", "Ravelin", &SharedState::varEmpfaengerrichtlinienPasswort},
};

enum class Suggestion { Empty, LocalAddress, DatabasePassword, AdministratorPassword, Administrator, Kwm };

struct PromptText {
    const char* key;
    const char* german;
    const char* english;
    Suggestion suggestion;
    bool secret;  // masked, and never pre-filled with the stored value
};
const PromptText kPrompts[] = {
    {"DatenbankServerIP", "die IP Adresse des Datenbank-Servers", "the IP address of your database-server.",
     Suggestion::LocalAddress, false},
    {"DatenbankServerPasswort", "das Passwort f\u00fcr den Datenbankserver", "the database password",
     Suggestion::DatabasePassword, true},
    {"DatenbankServerBenutzername", "den Benutzernamen f\u00fcr Zugriff auf die Datenbank",
     "the user name for the database", Suggestion::Administrator, false},
    {"ODBCTreiberName", "den Namen des ODBC Treibers f\u00fcr die Datenbank",
     "the name of the ODBC driver for your database", Suggestion::Kwm, false},
    {"ExchangeServerIP", "die Exchange Server IP", "the Exchange Server IP", Suggestion::LocalAddress, false},
    {"ExchangeAdministratorName", "den Exchange Administrator Namen", "the name of the Exchange administrator",
     Suggestion::Administrator, false},
    {"ExchangeAdministratorPasswort", "das Exchange Administrator Passwort", "the Exchange administrator password",
     Suggestion::AdministratorPassword, true},
    {"TopLevelDomainNameFuerStandardMail", "den Namen der Top Level Domain, die dieser Exchange Server hostet",
     "the name of the first top level domain for your Exchange domain", Suggestion::Empty, false},
    {"ExchangeOrganisation", "den Namen der Exchange Organisation (z.B. 'Erste Organisation' NICHT example.com) ",
     "the name of the Exchange organisation (e.g. 'First Organisation' NOT example.com) ", Suggestion::Empty, false},
    {"MailboxStoreQuota",
     "die maximale Gr\u00f6sse einer Exchange Mailbox in KB an (Standardwert, kann pro Benutzer jederzeit variieren)",
     "the maximum size for Exchange postboxes in KB (default value can be overridden anytime)", Suggestion::Empty,
     false},
    {"MailboxOverQuotaLimit",
     "die maximale Gr\u00f6sse in KB, die maximal \u00fcber die normale Mailboxgr\u00f6sse hinausgehen darf "
     "(Standardwert, kann pro Benutzer jederzeit variieren)",
     "the maximum size that an Exchange mailbox can exceed the given maximum size in KB (default value can be "
     "overridden anytime)",
     Suggestion::Empty, false},
    {"MailboxHardLimit",
     "die Gr\u00f6sse in KB, nach der die Mailbox keine Nachrichten mehr annimmt (Standardwert, kann pro Benutzer "
     "jederzeit variieren)",
     "the size after which the Exchange postbox does not accept any more mails in KB (default value can be "
     "overridden anytime)",
     Suggestion::Empty, false},
    {"EmpfaengerrichtlinienPasswort", "", "", Suggestion::Empty, true},
};

const PromptText* promptFor(const std::string& key) {
    for (const auto& p : kPrompts)
        if (key == p.key) return &p;
    return nullptr;
}

std::string suggestionText(Suggestion s) {
    switch (s) {
        case Suggestion::LocalAddress: return GetLocalIP();
        case Suggestion::DatabasePassword: return build::kVorschlagDatenbankPasswort;
        case Suggestion::AdministratorPassword: return build::kVorschlagAdministratorPasswort;
        case Suggestion::Administrator: return "Administrator";
        case Suggestion::Kwm: return "KWM";
        case Suggestion::Empty: break;
    }
    return {};
}

bool blank(const std::string& s) { return s.find_first_not_of(' ') == std::string::npos; }

std::string registryPath(const std::string& section, const std::string& key) {
    return "Software\\" + section + "\\" + key;
}

}  // namespace

std::string RegistryWertLesen(reg::Hive root, std::string_view subKey, std::string_view valueName) {
    reg::Value value;
    if (reg::queryValue(root, subKey, valueName, value) != reg::ERROR_SUCCESS) return {};
    if (value.type != reg::REG_NONE) return {};
    std::string bytes(value.data.begin(), value.data.end());
    if (const auto nul = bytes.find('\0'); nul != std::string::npos) bytes.resize(nul);
    return platform::text::cp1252ToUtf8(bytes);
}

void RegistryWertSchreiben(reg::Hive root, std::string_view subKey, std::string_view valueName,
                           std::string_view text) {
    if (reg::createKey(root, subKey) != reg::ERROR_SUCCESS) return;
    const std::string bytes = platform::text::utf8ToCp1252(text);
    reg::setValue(root, subKey, valueName, reg::REG_NONE, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

std::string RegistryStringLesen(std::string_view subKey) {
    return RegistryWertLesen(reg::Hive::CurrentUser, subKey, "String");
}

void RegistryStringSchreiben(std::string_view subKey, std::string_view text) {
    RegistryWertSchreiben(reg::Hive::CurrentUser, subKey, "String", text);
}

std::string fncKonfigurationswertAbfragen(Agent& agent, const std::string& key, const std::string& currentValue) {
    const std::string namingContext = readRootDseAttribute(agent, "defaultNamingContext");

    std::string answer;
    if (key == "MailboxStoreQuota") answer = "1000000";
    else if (key == "MailboxOverQuotaLimit") answer = "1100000";
    else if (key == "MailboxHardLimit") answer = "1200000";
    else if (key == "ExchangeOrganisation") answer = agent.state.varOrganisation;
    else if (key == "ExchangeVollst\u00e4ndigerDomainName") answer = fncDNzuDomainName(namingContext);
    if (!answer.empty()) return answer;

    const PromptText* p = promptFor(key);
    const std::string german = p ? p->german : "", english = p ? p->english : "";
    const bool secret = p && p->secret;
    const std::string prompt = "[English Text below]\rBitte geben Sie " + german + " ein:\r\rPlease enter " +
                               english +
                               "\r\rGeben Sie 'quit' ein, um die Konfiguration abzubrechen.\r"
                               "Please enter 'quit' to abort this configuration.";
    const std::string defaultText = agent.minor() == 2 && !blank(currentValue) && !secret
                                        ? currentValue
                                        : suggestionText(p ? p->suggestion : Suggestion::Empty);
    return agent.dialogs.inputBox(prompt, "Werte f\u00fcr den Server eingeben / Please enter required data",
                                  defaultText, secret);
}

std::string fncKonfigurationswertLesen(Agent& agent, const std::string& section, const std::string& key,
                                       const std::string& iniPath, bool encode, bool extended) {
    std::string buffer;
    platform::ini::getPrivateProfileString(section, key, "default", buffer, platform::ini::kSettingBufferSize,
                                           toFsPath(iniPath));
    if (!buffer.starts_with("default") && agent.minor() != 2) return buffer;

    const std::string subKey = registryPath(section, key);
    std::string value = RegistryStringLesen(subKey);
    if (encode) value = WrapCrypt(value, "d", extended);

    if (value.empty() || agent.minor() == 2 || agent.commandLine == "/override") {
        const std::string answer = fncKonfigurationswertAbfragen(agent, key, value);
        const std::string lowered = platform::text::lower(answer);
        if (lowered == "quit" || lowered == "'quit'") throw EndProgram{0};
        const std::string stored = encode ? WrapCrypt(answer, "c", extended) : answer;
        RegistryStringSchreiben(subKey, stored);
        value = encode ? WrapCrypt(stored, "d", extended) : stored;
    }
    return value;
}

void IniDateiLesen(Agent& agent) {
    SharedState& s = agent.state;
    if (agent.minor() == 2 && ++s.varConfig >= 2) {
        agent.window.hideWindow();
        agent.dialogs.msgBox("The updated changes have been set. You can now start KWM.exe and PXR.exe again.",
                             platform::dialogs::vbInformation, "Changes ok");
        throw EndProgram{0};
    }

    const std::string iniPath = s.varPfadFuerIni + "Ravelin.ini";
    for (const auto& setting : kSettings)
        s.*setting.variable = fncKonfigurationswertLesen(agent, setting.section, setting.key, iniPath, true, false);

    s.BriskoServerIP = s.varExchangeServerIP;
    s.BriskoAdministratorName = s.varExchangeAdministratorName;
    s.BriskoAdministratorPasswort = s.varExchangeAdministratorPasswort;
    s.BriskoVollstaendigerDomainName = s.varExchangeVollstaendigerDomainName;
    s.BriskoOrganisation = s.varExchangeOrganisation;
    s.varPasswortMaxLaenge = 8;

    if (agent.commandLine == "/override") {
        agent.dialogs.msgBox("Changes have been applied, program will end now.", platform::dialogs::vbInformation,
                             agent.title);
        throw EndProgram{0};
    }
}

}  // namespace kwm
