// Whole cycles of KWM and then PXR over more accounts than the directory hands out in one unpaged
// answer (as Active Directory hands out at most its page limit): every row is provisioned and gets
// its public folder with its rights, which look every account up in the organisation's list.
#include <fstream>
#include <set>

#include "agent/app/wiring.h"
#include "agent/core/cycle.h"
#include "agent/organisation/ordnerrechte.h"
#include "platform/mapi/mapi.h"
#include "platform/registry/registry.h"
#include "platform/webstore/webstore.h"
#include "tests/agent/agent_fixture.h"
#include "tests/webdav/webdav_server.h"

namespace {

constexpr int kLimit = 50;
constexpr int kRows = kLimit + 12;
constexpr int kDomains = 3;

class PagedCycle : public ravelin::test::AgentTest {
protected:
    void SetUp() override {
        AgentTest::SetUp();
        if (IsSkipped()) return;
        if (!dav.start()) GTEST_SKIP() << "WebDAV server not available: " << dav.reason();
        const auto ldif = program.path() / "users-list.ldif";
        std::ofstream(ldif) << "dn: CN=All Users,CN=All Address Lists,CN=Address Lists Container,CN=Hosting AG,"
                               "CN=Microsoft Exchange,CN=Services,CN=Configuration,@SUFFIX@\n"
                               "objectClass: addressBookContainer\ncn: All Users\nobjectCategory: addressBookContainer\n";
        ASSERT_TRUE(useDirectory({.organisation = "Hosting AG", .server = "KWMTEST", .ldif = {ldif}, .sizeLimit = kLimit}))
            << slapd->reason();
        namespace reg = platform::registry;
        const char* key = "SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ComputerName";
        reg::createKey(reg::Hive::LocalMachine, key);
        reg::setValue(reg::Hive::LocalMachine, key, "ComputerName", reg::REG_SZ, reg::wideStringData("KWMTEST"));
        connectAgent();
        // The write-back stores the time as the row's date: it must be one.
        agent.timeText = [] { return std::string("31.12.2026 09:10:34"); };
        std::string insert = "INSERT INTO `User` (Server, DomainInExchange, Domain, BenutzerNameInAD, Vorname, "
                             "Nachname, AngezeigterName, KontoAnmeldeName, Beschreibung) VALUES ";
        for (int i = 0; i < kRows; ++i) {
            const std::string n = std::to_string(i), d = "kunde" + std::to_string(i % kDomains) + ".test";
            insert += std::string(i ? "," : "") + "('127.0.0.1','" + d + "','" + d + "','user " + n + "','user','" +
                      n + "','user " + n + "','login" + n + "','paged')";
        }
        db->sql(insert);
    }

    // An agent of one build on this test's servers, its state as the start-up leaves it.
    void prepare(kwm::Agent& a) {
        kwm::app::installSubsystems(a);
        a.timeText = agent.timeText;
        auto& s = a.state;
        s.varDatenbankServerIP = db->host();
        s.varDatenbankServerBenutzername = db->user();
        s.varDatenbankServerPasswort = db->password();
        s.BriskoServerIP = "127.0.0.1";
        s.varDCDCDC = slapd->suffix();
        s.varTOPLEVEL = "example.test";
        s.varExchangeInstallationIstDeutsch = false;  // the list of all users is "All Users"
        s.varOrganisation = s.BriskoOrganisation = "Hosting AG";
        s.varMailboxStoreQuota = s.varMailboxOverQuotaLimit = s.varMailboxHardLimit = "1000000";
        s.varEmpfaengerrichtlinienPasswort = slapd->password();
        s.BriskoAdministratorName = dav.user();
        s.BriskoAdministratorPasswort = dav.password();
        a.settings.webStorePort = dav.port();
        a.localAddress = [] { return std::string("127.0.0.1"); };
        kwm::prcVerbinden(a);
    }

    int count(const std::string& where) { return std::stoi(db->sql("SELECT COUNT(*) FROM `User` WHERE " + where)); }

    ravelin::test::WebDavServer dav;
};

TEST_F(PagedCycle, EveryRowOfMoreThanOneAnswerIsProvisionedWithItsFolderRights) {
    prepare(agent);
    kwm::start(agent);
    EXPECT_EQ(count("Beschreibung='paged' AND Angelegt='True'"), kRows) << console();
    const auto accounts = platform::directory::Query("<LDAP://" + slapd->suffix() +
                                                     ">;(&(objectClass=user)(sAMAccountName=login*));cn;subtree");
    EXPECT_EQ(accounts.rows.size(), static_cast<std::size_t>(kRows));

    kwm::HeadlessWindow pxrWindow;
    kwm::Agent pxr{pxrWindow, dialogs, kwm::Version{4, 1, 28}, "PXR", ""};
    prepare(pxr);
    kwm::start(pxr);
    EXPECT_EQ(count("Beschreibung='paged' AND OrdnerRechteAngelegt='True'"), kRows) << pxrWindow.consoleText();
    // Each domain's folder grants its own accounts their rights, each found in the list of all users.
    namespace mapi = platform::mapi;
    for (int d = 0; d < kDomains; ++d) {
        const std::string folder = "kunde" + std::to_string(d) + ".test";
        std::set<std::string> expected, granted;
        for (int i = d; i < kRows; i += kDomains) expected.insert("login" + std::to_string(i));
        const auto found = platform::webstore::Client({dav.port(), dav.user(), dav.password()})
                               .propfind(dav.url() + folder + "/", 0, {{mapi::kAclNs, mapi::kAclName, ""}});
        ASSERT_EQ(found.size(), 1u) << folder;
        for (const auto& ace : mapi::ACLObject::parse(found[0].value(mapi::kAclNs, mapi::kAclName))) {
            if (ace.Rights != kwm::kStandardOrdnerRechte) continue;
            const std::string address = mapi::unhexId(ace.ID);
            granted.insert(address.substr(address.rfind("/cn=") + 4));
        }
        EXPECT_EQ(granted, expected) << folder;
    }
}

TEST_F(PagedCycle, RowsWhoseFolderRightsTheStoreRefusesWaitForTheNextCycle) {
    prepare(agent);
    kwm::start(agent);
    ASSERT_EQ(count("Beschreibung='paged' AND Angelegt='True'"), kRows) << console();
    // the folder of one customer exists and another client holds a write lock on it
    platform::webstore::Client({dav.port(), dav.user(), dav.password()}).mkcol(dav.url() + "kunde1.test/");
    ASSERT_EQ(dav.lockCollection("kunde1.test"), "200");

    kwm::HeadlessWindow pxrWindow;
    kwm::Agent pxr{pxrWindow, dialogs, kwm::Version{4, 1, 28}, "PXR", ""};
    prepare(pxr);
    kwm::start(pxr);
    const int locked = count("Domain='kunde1.test' AND Beschreibung='paged'");
    EXPECT_EQ(count("Domain='kunde1.test' AND Beschreibung='paged' AND IFNULL(OrdnerRechteAngelegt, '') = ''"), locked);
    EXPECT_EQ(count("Domain<>'kunde1.test' AND Beschreibung='paged' AND OrdnerRechteAngelegt='True'"), kRows - locked);
    EXPECT_NE(pxrWindow.consoleText().find("OrdnerRechteAngelegt bleibt leer"), std::string::npos);
}

}  // namespace
