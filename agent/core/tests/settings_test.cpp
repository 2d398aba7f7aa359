/*
 * Plays program starts through IniDateiLesen and checks where each setting comes from: the INI
 * file first, then the registry, then a prompt whose answer is stored in the registry as plain
 * code. The results are read from the agent's state, the registry and the record of scripted
 * dialogs. A new agent stands for a new start, while registry and program folder carry over within
 * a test, so many tests call firstRun() and then look at a second agent. Configuration mode and
 * "/override" change this order and finish by throwing EndProgram. The naming context comes from a
 * lambda, so no directory server is needed.
 */
#include "agent/core/settings.h"

#include <gtest/gtest.h>

#include "agent/core/directory_names.h"
#include "agent/core/local_address.h"
#include "agent/core/password_encoding.h"
#include "agent/core/program_folder.h"
#include "agent/core/tests/test_support.h"
#include "platform/error/error.h"
#include "platform/text/cp1252.h"

using namespace kwm;
namespace reg = platform::registry;
using platform::dialogs::AskedDialog;

namespace {

const std::string kDomainNameKey = "ExchangeVollst\u00e4ndigerDomainName";

// English description of each prompt, in the order of a first run.
const std::vector<std::pair<std::string, std::string>> kFirstRunPrompts = {
    {"DatenbankServerIP", "the IP address of your database-server."},
    {"DatenbankServerPasswort", "the database password"},
    {"DatenbankServerBenutzername", "the user name for the database"},
    {"ODBCTreiberName", "the name of the ODBC driver for your database"},
    {"ExchangeServerIP", "the Exchange Server IP"},
    {"ExchangeAdministratorName", "the name of the Exchange administrator"},
    {"ExchangeAdministratorPasswort", "the Exchange administrator password"},
    {"ExchangeOrganisation", "the name of the Exchange organisation (e.g. 'First Organisation' NOT example.com) "},
    {"TopLevelDomainNameFuerStandardMail", "the name of the first top level domain for your Exchange domain"},
    {"EmpfaengerrichtlinienPasswort", ""},
};

// Cuts out the English part between the two markers; 15 is the length of "\r\rPlease enter ". The
// closing line about 'quit' is not mistaken for the start, as it has a single "\r" before it. A
// prompt without the markers gives "?", which matches no expected text.
std::string englishOf(const AskedDialog& d) {
    const auto from = d.prompt.find("\r\rPlease enter ");
    const auto to = d.prompt.find("\r\rGeben Sie 'quit'");
    if (from == std::string::npos || to == std::string::npos) return "?";
    return d.prompt.substr(from + 15, to - from - 15);
}

// Returns the value as it lies in the registry, still encoded, so callers compare codes or decode
// with WrapCrypt.
std::string stored(const std::string& section, const std::string& key) {
    return RegistryStringLesen("Software\\" + section + "\\" + key);
}

// Tells a setting stored empty from one never stored, which RegistryStringLesen cannot, as it
// returns "" for both.
bool keyExists(const std::string& section, const std::string& key) {
    return reg::openKey(reg::Hive::CurrentUser, "Software\\" + section + "\\" + key) == reg::ERROR_SUCCESS;
}

class SettingsTest : public ::testing::Test {
protected:
    // Builds the agent for one program start. The minor number selects the mode (2 is the
    // configuration mode), and the command line carries switches such as "/override".
    std::unique_ptr<test::TestAgent> makeAgent(int minor = 0, std::string commandLine = {}) {
        auto a = std::make_unique<test::TestAgent>(minor, std::move(commandLine));
        a->agent.state.varPfadFuerIni = programFolderText();
        // Counts the reads and insists on the one attribute that is expected. The mixed case of
        // the returned name shows later that the domain name is made lower case. The lambda refers
        // to the fixture, so an agent must not outlive its test.
        a->agent.rootDseAttribute = [this](const std::string& name) {
            ++rootDseReads;
            EXPECT_TRUE(platform::text::iequals(name, "defaultNamingContext"));
            return std::string("DC=Kunden,DC=Example,DC=Com");
        };
        return a;
    }
    // A first run that answers every prompt.
    void firstRun() {
        // The answers follow the order of kFirstRunPrompts, and none is empty, because an empty
        // setting would be asked for again at the next start.
        auto a = makeAgent();
        for (const char* answer : {"10.1.1.1", "dbpw", "dbuser", "drv", "10.2.2.2", "admin", "adminpw",
                                   "Org", "kunde.example", "policypw"})
            a->dialogs.answerInput(answer);
        IniDateiLesen(a->agent);
    }
    test::TempProgramFolder folder;
    // Runs on over all agents of one test, since each makeAgent() lambda adds to it.
    int rootDseReads = 0;
};

}  // namespace

// The ninth answer is empty, to show that a setting may stay without a value and is asked for
// again by the next start.
TEST_F(SettingsTest, FirstRunAsksInOrderWithSuggestionsAndStoresPlainCodes) {
    auto a = makeAgent();
    for (const char* answer : {"10.1.1.1", "dbpw", "dbuser", "drv", "10.2.2.2", "admin", "adminpw", "Org", "",
                               "policypw"})
        a->dialogs.answerInput(answer);
    IniDateiLesen(a->agent);

    const auto& asked = a->dialogs.asked();
    ASSERT_EQ(asked.size(), kFirstRunPrompts.size());
    const std::string ip = GetLocalIP();
    // One entry per prompt, in the order of kFirstRunPrompts. The three password prompts are
    // masked, and both server addresses suggest the local address.
    const struct {
        std::string defaultText;
        bool masked;
    } expected[] = {{ip, false},           {"q4tmzw7k", true}, {"Administrator", false}, {"KWM", false},
                    {ip, false},           {"Administrator", false}, {"v8rnyb5e", true}, {"", false},
                    {"", false},           {"", true}};
    for (size_t i = 0; i < asked.size(); ++i) {
        EXPECT_EQ(asked[i].kind, AskedDialog::Input);
        EXPECT_EQ(englishOf(asked[i]), kFirstRunPrompts[i].second) << i;
        EXPECT_EQ(asked[i].defaultText, expected[i].defaultText) << kFirstRunPrompts[i].first;
        EXPECT_EQ(asked[i].masked, expected[i].masked) << kFirstRunPrompts[i].first;
        EXPECT_EQ(asked[i].title, "Werte f\u00fcr den Server eingeben / Please enter required data");
    }
    EXPECT_EQ(asked[0].prompt,
              "[English Text below]\rBitte geben Sie die IP Adresse des Datenbank-Servers ein:\r\r"
              "Please enter the IP address of your database-server.\r\r"
              "Geben Sie 'quit' ein, um die Konfiguration abzubrechen.\rPlease enter 'quit' to abort this "
              "configuration.");

    const SharedState& s = a->agent.state;
    EXPECT_EQ(s.varDatenbankServerIP, "10.1.1.1");
    EXPECT_EQ(s.varDatenbankServerPasswort, "dbpw");
    // The mailbox limits and the domain name arrive without a prompt. The limits have built-in
    // values, and the domain name is made from the naming context, "DC=Kunden,DC=Example,DC=Com"
    // becoming "kunden.example.com".
    EXPECT_EQ(s.varMailboxStoreQuota, "1000000");
    EXPECT_EQ(s.varMailboxOverQuotaLimit, "1100000");
    EXPECT_EQ(s.varMailboxHardLimit, "1200000");
    EXPECT_EQ(s.varExchangeVollstaendigerDomainName, "kunden.example.com");
    EXPECT_EQ(s.varTopLevelDomainNameFuerStandardMail, "");
    EXPECT_EQ(s.varEmpfaengerrichtlinienPasswort, "policypw");
    // The Brisko fields repeat the answers given for the Exchange settings, so both groups have to
    // agree.
    EXPECT_EQ(s.BriskoServerIP, "10.2.2.2");
    EXPECT_EQ(s.BriskoAdministratorName, "admin");
    EXPECT_EQ(s.BriskoAdministratorPasswort, "adminpw");
    EXPECT_EQ(s.BriskoVollstaendigerDomainName, "kunden.example.com");
    EXPECT_EQ(s.BriskoOrganisation, "Org");
    EXPECT_EQ(s.varPasswortMaxLaenge, 8);
    // The ten prompted settings, the three mailbox limits and the domain name add up to 14.
    EXPECT_EQ(rootDseReads, 14);  // once per setting that reached the prompt step

    // Stored as the plain code in value "String" of type 0, as Windows-1252 bytes.
    reg::Value raw;
    // Read without RegistryStringLesen, so that type and bytes are seen as they are stored. The 4
    // bytes of "dbpw" give 8 code characters.
    ASSERT_EQ(reg::queryValue(reg::Hive::CurrentUser, "Software\\Ravelin\\DatenbankServerPasswort", "String", raw),
              reg::ERROR_SUCCESS);
    EXPECT_EQ(raw.type, reg::REG_NONE);
    EXPECT_EQ(std::string(raw.data.begin(), raw.data.end()), "ZGJwdw==");
    EXPECT_EQ(stored("mailbox", "MailboxHardLimit"), WrapCrypt("1200000", "c", false));
    EXPECT_EQ(stored("Ravelin", kDomainNameKey), WrapCrypt("kunden.example.com", "c", false));
    EXPECT_TRUE(keyExists("Ravelin", "TopLevelDomainNameFuerStandardMail"));  // Cancel is stored empty

    // The next start asks only for what was left empty.
    auto b = makeAgent();
    b->dialogs.answerInput("kunde.example");
    IniDateiLesen(b->agent);
    ASSERT_EQ(b->dialogs.asked().size(), 1u);
    EXPECT_EQ(englishOf(b->dialogs.asked()[0]), kFirstRunPrompts[8].second);
    EXPECT_EQ(b->agent.state.varDatenbankServerBenutzername, "dbuser");
    EXPECT_EQ(b->agent.state.varTopLevelDomainNameFuerStandardMail, "kunde.example");
}

TEST_F(SettingsTest, OrganisationFoundAtStartIsTakenWithoutAsking) {
    auto a = makeAgent();
    a->agent.state.varOrganisation = "Erste Organisation";
    // Nine answers, one fewer than the prompts of a first run, because the organisation is already
    // known. It is stored all the same, so later starts find it in the registry.
    for (const char* answer : {"1", "2", "3", "4", "5", "6", "7", "8", "9"}) a->dialogs.answerInput(answer);
    IniDateiLesen(a->agent);
    EXPECT_EQ(a->dialogs.asked().size(), 9u);
    EXPECT_EQ(a->agent.state.varExchangeOrganisation, "Erste Organisation");
    EXPECT_EQ(WrapCrypt(stored("Ravelin", "ExchangeOrganisation"), "d", false), "Erste Organisation");
}

TEST_F(SettingsTest, IniBeatsRegistryAndLeavesItUntouched) {
    firstRun();
    // Kept from before the second start, to prove that a differing INI value does not replace the
    // stored code.
    const std::string quotaCode = stored("mailbox", "MailboxStoreQuota");
    folder.write("Ravelin.ini",
                 "[Ravelin]\r\nODBCTreiberName=defaultdriver\r\n[mailbox]\r\nMailboxStoreQuota=500000\r\n");
    auto a = makeAgent();
    IniDateiLesen(a->agent);
    EXPECT_TRUE(a->dialogs.asked().empty());
    EXPECT_EQ(a->agent.state.varMailboxStoreQuota, "500000");
    EXPECT_EQ(stored("mailbox", "MailboxStoreQuota"), quotaCode);
    // "defaultdriver" is passed over, and the reading goes on to the registry, which holds "drv"
    // from the first run.
    EXPECT_EQ(a->agent.state.varODBCTreiberName, "drv");  // a value beginning with "default" counts as none
}

TEST_F(SettingsTest, IniValueIsNeverWrittenToTheRegistry) {
    // Section and key are spelled in another case than the program's own names and must still be
    // found.
    folder.write("Ravelin.ini", "[RAVELIN]\r\ndatenbankserverip=192.0.2.7\r\n");
    auto a = makeAgent();
    for (int i = 0; i < 9; ++i) a->dialogs.answerInput("x");
    IniDateiLesen(a->agent);
    EXPECT_EQ(a->agent.state.varDatenbankServerIP, "192.0.2.7");
    // The prompt for the address is left out, so the second prompt of a first run comes first.
    EXPECT_EQ(englishOf(a->dialogs.asked().at(0)), "the database password");
    EXPECT_FALSE(keyExists("Ravelin", "DatenbankServerIP"));
}

TEST_F(SettingsTest, QuitInAnyCaseAndQuotingEndsWithoutWriting) {
    for (const char* quit : {"quit", "QUIT", "'quit'", "'Quit'"}) {
        // Each pass has to be a first run. With the address still stored from the pass before, its
        // prompt would be left out and the first answer would go to the password prompt instead.
        reg::deleteTree(reg::Hive::CurrentUser, "Software\\Ravelin");
        auto a = makeAgent();
        a->dialogs.answerInput("10.1.1.1");
        a->dialogs.answerInput(quit);
        EXPECT_THROW(IniDateiLesen(a->agent), EndProgram) << quit;
        EXPECT_EQ(a->dialogs.asked().size(), 2u);
        // An answer is stored as soon as it is given, before the next prompt. Quitting therefore
        // keeps the earlier settings and leaves out just the one being asked for.
        EXPECT_EQ(WrapCrypt(stored("Ravelin", "DatenbankServerIP"), "d", false), "10.1.1.1");
        EXPECT_FALSE(keyExists("Ravelin", "DatenbankServerPasswort")) << quit;
    }
}

TEST_F(SettingsTest, ValueOfAnotherTypeCountsAsAbsent) {
    firstRun();
    const std::string sub = "Software\\Ravelin\\ExchangeServerIP";
    // Replaces the stored value by one of type REG_SZ. RegistryStringLesen accepts the type
    // written by RegistryStringSchreiben, so this one reads as empty and leads to a prompt for
    // this setting alone.
    reg::setValue(reg::Hive::CurrentUser, sub, "String", reg::REG_SZ, reg::wideStringData("MTAuMi4yLjI="));
    EXPECT_EQ(RegistryStringLesen(sub), "");
    auto a = makeAgent();
    a->dialogs.answerInput("10.3.3.3");
    IniDateiLesen(a->agent);
    ASSERT_EQ(a->dialogs.asked().size(), 1u);
    EXPECT_EQ(englishOf(a->dialogs.asked()[0]), "the Exchange Server IP");
    EXPECT_EQ(a->agent.state.BriskoServerIP, "10.3.3.3");
}

TEST_F(SettingsTest, RegistryTextIsWindows1252UpToTheFirstNul) {
    // These two functions store and return text without the plain code; encoding is a separate
    // step of the settings.
    RegistryStringSchreiben("Software\\Test\\Gruss", "Gr\u00fc\u00dfe");
    reg::Value raw;
    ASSERT_EQ(reg::queryValue(reg::Hive::CurrentUser, "Software\\Test\\Gruss", "String", raw), reg::ERROR_SUCCESS);
    // The literal is split because "\xdfe" would be read as a single hexadecimal escape.
    EXPECT_EQ(std::string(raw.data.begin(), raw.data.end()), "Gr\xfc\xdf" "e");
    EXPECT_EQ(RegistryStringLesen("Software\\Test\\Gruss"), "Gr\u00fc\u00dfe");
    // Reading stops at the zero byte, so 'c' is lost and "ab" remains.
    reg::setValue(reg::Hive::CurrentUser, "Software\\Test\\Gruss", "String", reg::REG_NONE, {'a', 'b', 0, 'c'});
    EXPECT_EQ(RegistryStringLesen("Software\\Test\\Gruss"), "ab");
    EXPECT_EQ(RegistryStringLesen("Software\\Test\\Fehlt"), "");
}

TEST_F(SettingsTest, ConfigurationModeAsksEverythingAndEndsOnSecondReading) {
    firstRun();
    folder.write("Ravelin.ini", "[Ravelin]\r\nExchangeServerIP=192.0.2.9\r\n");
    auto a = makeAgent(2);
    // An organisation found beforehand would suppress its prompt and shift the answers after it.
    a->agent.state.varOrganisation = "";
    for (const char* answer : {"10.1.1.1", "newpw", "dbuser", "drv", "10.4.4.4", "admin", "", "Org",
                               "kunde.example", "policypw"})
        a->dialogs.answerInput(answer);
    IniDateiLesen(a->agent);
    const auto& asked = a->dialogs.asked();
    ASSERT_EQ(asked.size(), kFirstRunPrompts.size());
    EXPECT_EQ(asked[0].defaultText, "10.1.1.1");
    EXPECT_EQ(asked[1].defaultText, "q4tmzw7k");  // never the stored password
    EXPECT_EQ(asked[4].defaultText, "10.2.2.2");  // the stored address, although the INI file holds one
    EXPECT_EQ(asked[6].defaultText, "v8rnyb5e");
    EXPECT_EQ(asked[9].defaultText, "");
    EXPECT_EQ(a->agent.state.BriskoServerIP, "10.4.4.4");
    EXPECT_EQ(WrapCrypt(stored("Ravelin", "DatenbankServerPasswort"), "d", false), "newpw");
    // The empty answer counts as given; the password stored by the first run is not put back in
    // its place.
    EXPECT_EQ(a->agent.state.varExchangeAdministratorPasswort, "");

    a->dialogs.clearAsked();
    // Shown on purpose, so that the check at the end can see that the reading hides it.
    a->window.showWindow();
    // The second reading with the same agent asks for nothing. It shows one closing message and
    // ends the program, so callers must be ready for EndProgram here.
    EXPECT_THROW(IniDateiLesen(a->agent), EndProgram);
    ASSERT_EQ(a->dialogs.asked().size(), 1u);
    EXPECT_EQ(a->dialogs.asked()[0].prompt,
              "The updated changes have been set. You can now start KWM.exe and PXR.exe again.");
    EXPECT_EQ(a->dialogs.asked()[0].title, "Changes ok");
    EXPECT_EQ(a->dialogs.asked()[0].style, platform::dialogs::vbInformation);
    EXPECT_FALSE(a->window.isVisible());
}

// "/override" asks again for settings that the registry already holds, but not for one given in
// the INI file. The nine answers replace the stored values, then a message appears and the program
// ends.
TEST_F(SettingsTest, OverrideAsksWhatTheIniFileLacksThenEnds) {
    firstRun();
    folder.write("Ravelin.ini", "[Ravelin]\r\nDatenbankServerIP=192.0.2.7\r\n");
    auto a = makeAgent(0, "/override");
    for (const char* answer : {"pw2", "user2", "drv2", "10.5.5.5", "admin2", "adminpw2", "Org2", "tld2", "rp2"})
        a->dialogs.answerInput(answer);
    EXPECT_THROW(IniDateiLesen(a->agent), EndProgram);
    const auto& asked = a->dialogs.asked();
    ASSERT_EQ(asked.size(), 10u);
    // Shifted by one, because the first prompt, for the database address, is left out.
    for (size_t i = 0; i < 9; ++i) EXPECT_EQ(englishOf(asked[i]), kFirstRunPrompts[i + 1].second) << i;
    EXPECT_EQ(asked[3].defaultText, GetLocalIP());  // the suggestion, not the stored address
    EXPECT_EQ(asked[9].kind, AskedDialog::Message);
    EXPECT_EQ(asked[9].prompt, "Changes have been applied, program will end now.");
    EXPECT_EQ(asked[9].style, platform::dialogs::vbInformation);
    EXPECT_EQ(WrapCrypt(stored("Ravelin", "ExchangeServerIP"), "d", false), "10.5.5.5");
    // The INI address was used and not stored, so the registry still has the one from the first
    // run.
    EXPECT_EQ(WrapCrypt(stored("Ravelin", "DatenbankServerIP"), "d", false), "10.1.1.1");

    // Together with "/nomessage" the override asks nothing, shows nothing and lets the program go
    // on, so an unattended start is not held up.
    auto b = makeAgent(0, "/override /nomessage");
    EXPECT_NO_THROW(IniDateiLesen(b->agent));
    EXPECT_TRUE(b->dialogs.asked().empty());
}

// The naming context is read before the prompt of a setting. A failure therefore comes out at the
// first setting, with no question asked and nothing stored, and it reaches the caller as the
// platform error, not as EndProgram.
TEST_F(SettingsTest, DirectoryFailureReachesTheCallerAndWritesNothing) {
    auto a = makeAgent();
    a->agent.rootDseAttribute = [](const std::string&) -> std::string {
        throw platform::Error(-2147016646, "The server is not operational.");
    };
    EXPECT_THROW(IniDateiLesen(a->agent), platform::Error);
    EXPECT_TRUE(a->dialogs.asked().empty());
    EXPECT_FALSE(keyExists("Ravelin", "DatenbankServerIP"));
}

TEST_F(SettingsTest, DamagedHiveFileLeadsToPromptsAndStaysAsItWas) {
    const auto hive = reg::hivePath(reg::Hive::CurrentUser);
    // The folder of the hive file may not exist yet, and opening the stream would not create it.
    std::filesystem::create_directories(hive.parent_path());
    std::ofstream(hive, std::ios::binary) << std::string(4096, '\x5a');
    auto a = makeAgent();
    for (int i = 0; i < 10; ++i) a->dialogs.answerInput("v" + std::to_string(i));
    // A hive that cannot be read counts as empty, so all ten prompts appear. The answers serve
    // this run from the state, while the file must keep its 4096 bytes and not be replaced by a
    // new hive.
    EXPECT_NO_THROW(IniDateiLesen(a->agent));
    EXPECT_EQ(a->dialogs.asked().size(), 10u);
    EXPECT_EQ(a->agent.state.varDatenbankServerIP, "v0");
    std::ifstream in(hive, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), std::string(4096, '\x5a'));
}

// Each "DC=" part becomes one label in lower case, joined by dots in the given order. An empty
// name gives an empty result.
TEST(DirectoryNames, DottedDomainName) {
    const std::pair<const char*, const char*> cases[] = {
        {"DC=Example,DC=Com", "example.com"},
        {"DC=kunden,DC=example,DC=com", "kunden.example.com"},
        {"DC=local", "local"},
        {"", ""},
    };
    for (const auto& [dn, name] : cases) EXPECT_EQ(fncDNzuDomainName(dn), name) << dn;
}
