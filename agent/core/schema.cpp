#include "agent/core/schema.h"

#include "agent/core/datenbank.h"
#include "agent/core/password_encoding.h"
#include "agent/core/seed_settings.h"

namespace kwm {

SeedWerte SeedWerte::ausBuild() {
    SeedWerte s;
    s.AdministratorEmail = build::kSeedAdministratorEmail;
    s.ExchangeHostname = build::kSeedExchangeHostname;
    s.Hostname = build::kSeedHostname;
    s.SmtpPasswort = build::kSeedSmtpPasswort;
    s.SmtpBenutzer = build::kSeedSmtpBenutzer;
    s.SmtpServerAdresse = build::kSeedSmtpServerAdresse;
    s.ServerAdresse = build::kSeedServerAdresse;
    s.AccountManagerEmail = build::kSeedAccountManagerEmail;
    s.AdministratorPasswort = build::kSeedAdministratorPasswort;
    s.AccountManagerPasswort = build::kSeedAccountManagerPasswort;
    return s;
}

namespace {

using platform::database::Value;

// One multi-row INSERT: a row whose key exists already makes the whole statement fail, so a
// repeated creation leaves the seeded rows as they are.
void insertRows(Agent& agent, const std::string& table, const std::vector<std::string>& columns,
                const std::vector<std::vector<Value>>& rows) {
    std::string sql = "INSERT INTO " + table + " (";
    for (size_t i = 0; i < columns.size(); ++i) sql += (i ? ", `" : "`") + columns[i] + "`";
    sql += ") VALUES ";
    SqlParams params;
    for (size_t r = 0; r < rows.size(); ++r) {
        sql += r ? ", (" : "(";
        for (size_t i = 0; i < rows[r].size(); ++i) {
            sql += i ? ", ?" : "?";
            params.push_back(rows[r][i]);
        }
        sql += ")";
    }
    AbfrageQuiet(agent, sql, *agent.state.ADOConnUser, params);
}

const char* const kSessionlog =
        "CREATE TABLE IF NOT EXISTS `sessionlog` ("
        "`pk_session_id` int(11) NOT NULL auto_increment, "
        "`login` varchar(255) NULL default NULL, "
        "`ip` varchar(64) NOT NULL default '', "
        "`zeit` datetime NOT NULL default '0000-00-00 00:00:00', "
        "`status` enum('LogIn','LogOut','Error') NOT NULL default 'LogIn', "
        "`SessionID` varchar(255) NOT NULL default '', "
        "PRIMARY KEY (`pk_session_id`), "
        "KEY `ip` (`ip`), "
        "KEY `zeit` (`zeit`), "
        "KEY `status` (`status`), "
        "KEY `SessionID` (`SessionID`)"
        ")";

const char* const kOeffentlicheOrdner =
        "CREATE TABLE IF NOT EXISTS `OeffentlicheOrdner` ("
        "`ID` bigint(8) NOT NULL default '0', "
        "`Ordner` varchar(100) NULL default NULL, "
        "`Domain` varchar(100) NULL default NULL, "
        "`Server` varchar(100) NULL default 'localhost', "
        "`LFD` int(10) NOT NULL auto_increment, "
        "`status` varchar(10) NOT NULL default '', "
        "PRIMARY KEY (`LFD`)"
        ")";

const char* const kUser =
        "CREATE TABLE IF NOT EXISTS `User` ("
        "`ID` bigint(8) NOT NULL auto_increment, "
        "`Angelegt` varchar(10) NULL default '', "
        "`OrdnerRechteAngelegt` varchar(5) NULL default '', "
        "`Anlegedatum` datetime NULL default NULL, "
        "`DomainInExchange` varchar(100) NOT NULL default '', "
        "`Domain` varchar(100) NOT NULL default '', "
        "`DomainBeschreibung` varchar(100) NULL default NULL, "
        "`BenutzerNameInAD` varchar(100) NOT NULL default '', "
        "`Vorname` varchar(50) NOT NULL default '', "
        "`Nachname` varchar(150) NOT NULL default '', "
        "`AngezeigterName` varchar(100) NOT NULL default '', "
        "`KontoAnmeldeName` varchar(50) NOT NULL default '', "
        "`KennwortLaeuftNieAb` int(1) NULL default '1', "
        "`AccountIstDeaktiviert` int(1) NULL default NULL, "
        "`EmailAdresseAuto` int(1) NULL default NULL, "
        "`Passwort` varchar(100) NULL default NULL, "
        "`MailboxEnableStoreDefaults` int(1) NULL default NULL, "
        "`MailboxStoreQuota` bigint(8) NULL default '1000000', "
        "`MailboxOverQuotaLimit` bigint(8) NULL default '1000000', "
        "`MailboxHardLimit` bigint(8) NULL default '1000000', "
        "`SharepointQuota` bigint(20) NULL default '21000000', "
        "`SharepointHardQuota` bigint(20) NULL default '21000000', "
        "`MailboxName` varchar(50) NULL default NULL, "
        "`Initialen` varchar(5) NULL default NULL, "
        "`Beschreibung` varchar(20) NOT NULL default '', "
        "`Buero` varchar(20) NULL default NULL, "
        "`Webseite` varchar(100) NULL default NULL, "
        "`Rufnummer` varchar(50) NULL default NULL, "
        "`RufnummerPrivat` varchar(50) NULL default NULL, "
        "`RufnummerPager` varchar(50) NULL default NULL, "
        "`RufnummerMobil` varchar(50) NULL default NULL, "
        "`RufnummerFax` varchar(50) NULL default NULL, "
        "`RufnummerIP` varchar(50) NULL default NULL, "
        "`HerrFrau` varchar(10) NULL default NULL, "
        "`Strasse` varchar(50) NULL default NULL, "
        "`Postfach` varchar(10) NULL default NULL, "
        "`Ort` varchar(50) NULL default NULL, "
        "`Bundesland` varchar(50) NULL default NULL, "
        "`PLZ` varchar(10) NULL default NULL, "
        "`Land` varchar(50) NULL default NULL, "
        "`Position` varchar(50) NULL default NULL, "
        "`Abteilung` varchar(50) NULL default NULL, "
        "`Firma` varchar(50) NULL default NULL, "
        "`OutlookWebAccess` int(1) NULL default '1', "
        "`POP3` int(1) NULL default '1', "
        "`IMAP` int(1) NULL default '1', "
        "`Postfachspeicher` varchar(100) NULL default NULL, "
        "`KD_NR` bigint(10) NULL default NULL, "
        "`SharepointEnabled` varchar(10) NULL default 'False', "
        "`SharepointServerID` varchar(15) NULL default '127.0.0.1', "
        "`SharepointAutorenRolle` varchar(15) NULL default 'Administrator', "
        "`Server` varchar(100) NOT NULL default 'localhost', "
        "`PublicFolder` int(1) NOT NULL default '1', "
        "`NurRDBenutzer` varchar(5) NULL default 'False', "
        "`parentID` bigint(8) NULL default NULL, "
        "`userTyp` varchar(255) NOT NULL default 'User', "
        "`allowedDomain` int(11) NOT NULL default '-1', "
        "`allowedAccounts` int(11) NOT NULL default '-1', "
        "`allowedAlias` int(11) NOT NULL default '-1', "
        "`allowedOpenDir` int(11) NOT NULL default '-1', "
        "`externeEmail` varchar(255) NULL default NULL, "
        "`clearPassword` varchar(64) NULL default NULL, "
        "`welcome` varchar(255) NULL default NULL, "
        "`passworttext` varchar(255) NULL default NULL, "
        "`style` varchar(255) NULL default 'xpblue', "
        "`language` varchar(255) NULL default 'en', "
        "`OutlookMobileAccess` int(1) NULL default '1', "
        "`ExWebMail` int(1) NULL default '0', "
        "`ExWebMailPlus` int(1) NULL default '0', "
        "`ExCorporate` int(1) NULL default '0', "
        "`ExOutlook` int(11) NULL default '0', "
        "`ExIndividual` int(11) NULL default '0', "
        "`ExArtAktiv` varchar(255) NULL default NULL, "
        "`SMTP` int(11) NULL default '1', "
        "`AktiveSync` int(1) NULL default '1', "
        "`GlobalesAdressbuch` int(1) NULL default '1', "
        "`f1` varchar(254) NULL default NULL, "
        "`f2` varchar(254) NULL default NULL, "
        "`f3` varchar(254) NULL default NULL, "
        "`f4` varchar(254) NULL default NULL, "
        "`f5` varchar(254) NULL default NULL, "
        "`allowedSharepoint` int(11) NOT NULL default '0', "
        "PRIMARY KEY (`ID`), "
        "UNIQUE KEY `KontoAnmeldeName` (`KontoAnmeldeName`)"
        ")";

const char* const kConfig =
        "CREATE TABLE IF NOT EXISTS `config` ("
        "`Funktion` varchar(100) NULL default NULL, "
        "`Wert` varchar(154) NULL default NULL, "
        "`Server` varchar(100) NOT NULL default '', "
        "`Counter` int(11) NOT NULL auto_increment, "
        "`user` varchar(255) NULL default '0', "
        "PRIMARY KEY (`Counter`)"
        ")";

const char* const kEmail =
        "CREATE TABLE IF NOT EXISTS `email` ("
        "`ID` bigint(8) NOT NULL default '0', "
        "`Email` varchar(100) NULL default NULL, "
        "`Primar` int(1) NULL default NULL, "
        "`Domain` varchar(100) NOT NULL default '', "
        "`Server` varchar(100) NOT NULL default 'localhost', "
        "`Weiterleitung` varchar(100) NULL default NULL, "
        "`WeiterleitungUndEmpfaenger` varchar(10) NULL default 'False', "
        "`SharepointServerID` varchar(15) NULL default '127.0.0.1', "
        "`WeitergeleitetNach` varchar(100) NULL default NULL, "
        "`LFD` int(10) NOT NULL auto_increment, "
        "PRIMARY KEY (`LFD`), "
        "UNIQUE KEY `Email` (`Email`)"
        ")";

const char* const kIpconfig =
        "CREATE TABLE IF NOT EXISTS `ipconfig` ("
        "`Status` int(11) NOT NULL default '0', "
        "`IPAdresse` varchar(15) NOT NULL default '', "
        "`Subnetzmaske` varchar(15) NOT NULL default '', "
        "`Standardgateway` varchar(15) NOT NULL default '', "
        "`DNSServer` varchar(15) NOT NULL default '', "
        "`NameErsteDomain` varchar(100) NULL default NULL"
        ")";

const char* const kMailtpl =
        "CREATE TABLE IF NOT EXISTS `mailtpl` ("
        "`ID` int(10) NOT NULL auto_increment, "
        "`subject` varchar(254) NOT NULL default '', "
        "`tpl` longtext NOT NULL, "
        "`UserID` int(10) NOT NULL default '0', "
        "`tpldesc` varchar(254) NOT NULL default '', "
        "`lang` varchar(10) NOT NULL default '', "
        "PRIMARY KEY (`ID`), "
        "KEY `UserID` (`UserID`)"
        ")";

}  // namespace

std::string mailtplText(int trailingEmptyLines) {
    std::string text =
        "Welcome to Exchange!\r\n\r\nYou can login to your maibox with:\r\n\r\nUsername: {USERNAME}\r\n"
        "Password: {PASSWORD}\r\n\r\n{LOGINPATH}\r\n\r\n{ADMINEMAIL}\r\n\r\n{COMPANYNAME}\r\n\r\n"
        "Thank you for using our service!";
    for (int i = 0; i < trailingEmptyLines; ++i) text += "\r\n";
    return text;
}

void prcTabellenAnlegenMySQL(Agent& agent, const SeedWerte& seed) {
    if (!agent.state.ADOConnUser) agent.state.ADOConnUser = std::make_shared<ADOConn>();
    ADOConn& conn = *agent.state.ADOConnUser;
    const Value localhost("127.0.0.1"), none(""), zero("0");

    AbfrageQuiet(agent, kSessionlog, conn);
    AbfrageQuiet(agent, kOeffentlicheOrdner, conn);
    AbfrageQuiet(agent, kUser, conn);
    AbfrageQuiet(agent, kConfig, conn);

    struct ConfigRow {
        const char* funktion;
        Value wert;
        Value server;
        int counter;
    };
    const ConfigRow config[] = {
        {"SPLAMail", seed.AdministratorEmail, localhost, 1},
        {"AnzahlMailboxenErmittelt", "1", localhost, 2},
        {"AnzahlMailboxenGesendet", "0", localhost, 3},
        {"ExArt", "SPLA-Hosting", none, 4},
        {"ExArt", "Individuell", none, 5},
        {"ExchangeIP", "127.0.0.1", none, 6},
        {"ExArt-AKTIV", "SPLA-Hosting", localhost, 7},
        {"SHAREPOINTSERVICESSERVER", "127.0.0.1", none, 8},
        {"STYLE", "xpblue", none, 9},
        {"STYLE", "greyscale", none, 10},
        {"LANGUAGE", "en", none, 12},
        {"LANGUAGE", "en", none, 13},
        {"LANGUAGE-AKTIV", "en", none, 14},
        {"STYLE-AKTIV", "xpblue", none, 15},
        {"DEFAULT-LANGUAGE", "en", none, 16},
        {"PASSWORD", "plain", none, 17},
        {"PASSWORD", "crypted", none, 18},
        {"PASSWORD-AKTIV", "encypt", none, 19},
        {"ExchangeHostname", seed.ExchangeHostname, localhost, 20},
        {"ExchangeLoginPfad-AKTIV", "http://127.0.0.1/exchange", localhost, 79},
        {"EXCHANGESERVER", "127.0.0.1", none, 36},
        {"EXCHANGESERVERHOSTNAME", seed.Hostname, none, 42},
        {"SHAREPOINTSERVICESHOSTNAME", seed.Hostname, none, 51},
        {"SERVERNEUSTART", "0", localhost, 77},
        {"SERVERHOLD", "0", localhost, 78},
        {"ExchangeadminEmail-AKTIV", seed.AdministratorEmail, localhost, 80},
        {"ExchangeadminName-AKTIV", seed.Hostname, none, 81},
        {"SMTPPASS-AKTIV", seed.SmtpPasswort, seed.SmtpServerAdresse, 82},
        {"SMTPHOST-AKTIV", "127.0.0.1", none, 83},
        {"SMTPUSER-AKTIV", seed.SmtpBenutzer, none, 84},
    };
    std::vector<std::vector<Value>> rows;
    for (const auto& c : config)
        rows.push_back({Value(c.funktion), c.wert, c.server, Value(std::to_string(c.counter)), zero});
    insertRows(agent, "config", {"Funktion", "Wert", "Server", "Counter", "user"}, rows);

    AbfrageQuiet(agent, kEmail, conn);
    AbfrageQuiet(agent, kIpconfig, conn);
    // Example values with Status 0: nothing is applied until the front end sets Status to 1.
    insertRows(agent, "ipconfig",
               {"Status", "IPAdresse", "Subnetzmaske", "Standardgateway", "DNSServer", "NameErsteDomain"},
               {{zero, Value("192.168.1.10"), Value("255.255.255.0"), Value("192.168.1.1"), localhost,
                 Value("example.com")}});

    AbfrageQuiet(agent, kMailtpl, conn);
    rows.clear();
    const char* const descriptions[] = {"NEWACCOUNT", "NEWEXCHANGEACCOUNT", "NEWDOMAINACCOUNT"};
    const int trailing[] = {4, 2, 0};
    for (int i = 0; i < 3; ++i)
        rows.push_back({Value(std::to_string(i + 1)), Value("Account Information"), Value(mailtplText(trailing[i])),
                        zero, Value(descriptions[i]), Value("en")});
    insertRows(agent, "mailtpl", {"ID", "subject", "tpl", "UserID", "tpldesc", "lang"}, rows);

    // The two accounts of the web front end; their passwords in the extended code.
    const std::vector<std::string> userColumns = {
        "ID", "Angelegt", "OrdnerRechteAngelegt", "Anlegedatum", "KontoAnmeldeName", "userTyp",
        "KennwortLaeuftNieAb", "EmailAdresseAuto", "SharepointQuota", "SharepointHardQuota", "allowedDomain",
        "allowedAccounts", "allowedAlias", "allowedOpenDir", "allowedSharepoint", "language", "OutlookWebAccess",
        "POP3", "IMAP", "PublicFolder", "OutlookMobileAccess", "ExWebMail", "ExWebMailPlus", "ExCorporate",
        "ExOutlook", "ExIndividual", "SMTP", "AktiveSync", "GlobalesAdressbuch", "KD_NR", "NurRDBenutzer",
        "Passwort", "parentID", "Server", "externeEmail", "style"};
    auto userRow = [&](const char* id, const char* login, const char* allowed, const char* sharepoint,
                       const char* individual, const std::string& password, Value parent, Value server,
                       Value mail, Value style) {
        const Value one("1");
        return std::vector<Value>{
            Value(id), Value("ONLYWEB"), Value("True"), Value("0000-00-00 00:00:00"), Value(login), Value(login),
            one, zero, Value("10000000"), Value("10000000"), Value(allowed), Value(allowed), Value(allowed),
            Value(allowed), Value(sharepoint), Value("en"), one, one, one, one, one, one, one, one, one,
            Value(individual), one, one, one, zero, Value("False"), Value(WrapCrypt(password, "c", true)),
            std::move(parent), std::move(server), std::move(mail), std::move(style)};
    };
    insertRows(agent, "User", userColumns,
               {userRow("1", "Administrator", "1", "0", "1", seed.AdministratorPasswort, Value(),
                        Value("localhost"), Value(), Value("xpblue")),
                userRow("504", "AccountManager", "-1", "1", "0", seed.AccountManagerPasswort, Value("1"),
                        Value(seed.ServerAdresse), Value(seed.AccountManagerEmail), Value("xpblue"))});
}

}  // namespace kwm
