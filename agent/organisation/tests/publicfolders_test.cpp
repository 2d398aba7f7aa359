// Public folder creation and rights against a private WebDAV store and a private slapd.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "agent/organisation/oeffentliche_ordner.h"
#include "agent/organisation/ordnerrechte.h"
#include "platform/directory/directory.h"
#include "platform/mapi/mapi.h"
#include "platform/webstore/webstore.h"
#include "tests/slapd/slapd_server.h"
#include "tests/support/test_support.h"
#include "tests/webdav/webdav_server.h"

using namespace ravelin::test;
namespace fs = std::filesystem;
namespace ws = platform::webstore;
namespace mapi = platform::mapi;
using Lines = std::vector<std::string>;

namespace {

// Directory address of the test account kunde1. The access list stores accounts as mapi::hexId of
// such an address, so the rights tests compare against that form.
constexpr const char* kKunde1 =
    "/o=Erste Organisation/ou=Erste Administrative Gruppe/cn=Recipients/cn=kunde1";

// A null pointer marks a server that is not available, and reason then tells why. Fixtures have to
// check both pointers before use.
struct Servers {
    std::unique_ptr<WebDavServer> dav;
    std::unique_ptr<SlapdServer> slapd;
    std::string reason;
};

// One pair of servers for the binary, stopped by their PIDs when it ends.
Servers& servers() {
    // The initialiser runs once, on first use, so a failed start is remembered and every later
    // test skips with the same reason instead of trying again.
    static Servers shared = [] {
        Servers s;
        s.dav = std::make_unique<WebDavServer>();
        if (!s.dav->start()) {
            s.reason = "WebDAV server not available: " + s.dav->reason();
            // Dropping the object is what signals the failure: SetUp tests the pointers, not the
            // reason text.
            s.dav.reset();
            return s;
        }
        s.slapd = std::make_unique<SlapdServer>(
            SlapdServer::Options{.organisation = "Erste Organisation", .ldif = {PUBLICFOLDERS_LDIF}});
        if (!s.slapd->start()) {
            s.reason = "slapd not available: " + s.slapd->reason();
            s.slapd.reset();
            return s;
        }
        // The environment is set before the default directory session is reset, so any session
        // made afterwards sees the address of this server.
        s.slapd->exportEnvironment();
        platform::directory::Session::ResetDefault();
        return s;
    }();
    return shared;
}

class PublicFolders : public ::testing::Test {
protected:
    void SetUp() override {
        Servers& s = servers();
        if (!s.dav || !s.slapd) GTEST_SKIP() << s.reason;
        dav = s.dav.get();
        // A fixed time text keeps the clock out of anything the agent prints.
        agent.timeText = [] { return std::string("T"); };
        agent.state.BriskoServerIP = "127.0.0.1";
        agent.state.BriskoAdministratorName = dav->user();
        agent.state.BriskoAdministratorPasswort = dav->password();
        agent.settings.webStorePort = dav->port();
        // The lambda reads lokal at the moment of the call, so a test can change the machine's
        // address after SetUp.
        agent.localAddress = [this] { return lokal; };
    }

    // Returns the output since the last call and clears the window, which lets one test check
    // several calls separately.
    Lines takeLines() {
        const std::string text = window.consoleText();
        window.setConsoleText("");
        return ravelin::test::consoleLines(text);
    }

    // These credentials come from the server and not from the agent's state, so checks can still
    // read the store after a test has given the agent a wrong password.
    ws::Settings store() const { return {dav->port(), dav->user(), dav->password()}; }
    std::string folderUrl(const std::string& name) const { return dav->url() + name + "/"; }

    // The access list as stored on the folder's collection.
    std::vector<mapi::ACE> acl(const std::string& folder) {
        // Depth 0 asks for the folder itself and none of its children, so the first result is the
        // folder.
        const auto found =
            ws::Client(store()).propfind(folderUrl(folder), 0, {{mapi::kAclNs, mapi::kAclName, ""}});
        return mapi::ACLObject::parse(found.at(0).value(mapi::kAclNs, mapi::kAclName));
    }

    // Creates a folder as preparation and throws away the messages, so later line checks start
    // with the call under test. A failed ASSERT here leaves only this helper, not the test that
    // called it.
    void createFolder(const std::string& name) {
        ASSERT_TRUE(kwm::fncOeffentlichenOrdnerErstellen(agent, name, ""));
        takeLines();
    }

    WebDavServer* dav = nullptr;
    std::string lokal = "127.0.0.1";
    // The window and dialogs must stay declared before agent: members are initialised in
    // declaration order, and the agent is built from both.
    kwm::HeadlessWindow window;
    platform::dialogs::ScriptedDialogs dialogs;
    kwm::Agent agent{window, dialogs, kwm::Version{4, 1, 28}, "PXR", ""};
};

TEST_F(PublicFolders, FolderIsCreatedOnTheServerAddressWithItsProperties) {
    EXPECT_TRUE(kwm::fncOeffentlichenOrdnerErstellen(agent, "kunde.de", ""));
    // The message shows the address as first put together, with slash and backslash and without
    // the port, although the request goes to the port in the settings.
    EXPECT_EQ(takeLines(), (Lines{"Folder to be created:http://127.0.0.1/public/\\kunde.de", "Success"}));
    const auto found = ws::Client(store()).propfind(
        folderUrl("kunde.de"), 0, {{ws::kFolderNs, "description", ""}, {ws::kDavNs, "contentclass", ""}});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_TRUE(found[0].collection);
    // No description was passed in; this text is set by the creation itself.
    EXPECT_EQ(found[0].value(ws::kFolderNs, "description"), "Auto-created folder");
    EXPECT_EQ(found[0].value(ws::kDavNs, "contentclass"), "urn:contact-classes:mailfolder");
}

TEST_F(PublicFolders, WrongAddressesFallBackToLocalAddressThenLocalhost) {
    // The order of attempts is the configured server address, then the machine's own address, then
    // localhost.
    agent.state.BriskoServerIP = "127.0.0.2";  // nothing listens there
    EXPECT_TRUE(kwm::fncOeffentlichenOrdnerErstellen(agent, "lokal.de", ""));
    EXPECT_EQ(takeLines(), (Lines{"Folder to be created:http://127.0.0.2/public/\\lokal.de",
                                  "Server is using different IP.",
                                  "Folder to be created:http://127.0.0.1/public/\\lokal.de", "Success"}));

    // Without a local address the second URL has an empty host, which the web store's URL rules
    // refuse. That refusal must lead on to localhost like any other failed attempt.
    lokal = "";  // no local address
    EXPECT_TRUE(kwm::fncOeffentlichenOrdnerErstellen(agent, "intern.de", ""));
    EXPECT_EQ(
        takeLines(),
        (Lines{"Folder to be created:http://127.0.0.2/public/\\intern.de", "Server is using different IP.",
               "Folder to be created:http:///public/\\intern.de", "Server is using internal IP.",
               "Folder to be created:http://localhost/public/\\intern.de", "Success"}));
    EXPECT_TRUE(fs::is_directory(dav->store() / "intern.de"));
}

TEST_F(PublicFolders, ExistingFolderFailsAllThreeAttempts) {
    createFolder("doppelt.de");
    // An existing folder is not recognised as a special case, so the two fallbacks are tried in
    // vain. Only the error of the last attempt is printed.
    EXPECT_FALSE(kwm::fncOeffentlichenOrdnerErstellen(agent, "doppelt.de", ""));
    EXPECT_EQ(
        takeLines(),
        (Lines{"Folder to be created:http://127.0.0.1/public/\\doppelt.de", "Server is using different IP.",
               "Folder to be created:http://127.0.0.1/public/\\doppelt.de", "Server is using internal IP.",
               "Folder to be created:http://localhost/public/\\doppelt.de",
               "-2147024713 Cannot create a file when that file already exists. (HTTP 405 Method Not "
               "Allowed)"}));
}

TEST_F(PublicFolders, AFolderNameIsOneSegmentAndStaysInsideTheStore) {
    // The parents really exist, so the refusals below cannot be put down to a missing parent
    // folder.
    createFolder("Eltern");
    createFolder("kunde-01.test");
    struct Case {
        const char* name;
        const char* parent;
        // Parent and name are joined by a backslash before the check, so "Kind" with parent
        // "Eltern" is refused just like "Eltern\Kind" given as one name.
        const char* shown;  // the name as the refusal gives it
    } cases[] = {
        {"Kind", "Eltern", "Eltern\\Kind"},
        {"Eltern\\Kind", "", "Eltern\\Kind"},
        {"Eltern/Kind", "", "Eltern/Kind"},
        {"kunde-01.test\\evil", "", "kunde-01.test\\evil"},
        {"..\\ausserhalb", "", "..\\ausserhalb"},
        {"Eltern\\", "", "Eltern\\"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(kwm::fncOeffentlichenOrdnerErstellen(agent, c.name, c.parent));
        EXPECT_EQ(takeLines().back(), std::string("-2147024809 The parameter is incorrect. (the folder name '") +
                                          c.shown + "' holds a path separator)");
    }
    // Space, hash, question mark and percent sign are legal in a folder name. They must reach the
    // server encoded, or the URL would end at the hash or question mark.
    EXPECT_TRUE(kwm::fncOeffentlichenOrdnerErstellen(agent, "a b#c?d%e", ""));
    EXPECT_TRUE(fs::is_directory(dav->store() / "a b#c?d%e"));
    // The walk starts one level above the store, so a folder created through "..\ausserhalb" would
    // be found as well.
    for (const auto& e : fs::recursive_directory_iterator(dav->store().parent_path()))
        EXPECT_TRUE(e.path().filename() != "Kind" && e.path().filename() != "evil" &&
                    e.path().filename() != "ausserhalb")
            << e.path();
}

TEST_F(PublicFolders, DemonstrationMachinesUseLocalhostOnly) {
    agent.state.BriskoServerIP = "127.0.0.2";
    // The demo address is compared with the machine's own address, not with the configured server,
    // which is set to a different value here to show it.
    agent.settings.folderDemoAddress1 = "127.0.0.1";
    EXPECT_TRUE(kwm::fncOeffentlichenOrdnerErstellen(agent, "demo1.de", ""));
    EXPECT_EQ(takeLines(), (Lines{"Folder to be created (localhost only in this demo, external install is "
                                  "ip):http://localhost/public/\\demo1.de"}));

    // Now only the second demo address matches. This branch prints an extra line first, then also
    // tries localhost alone.
    agent.settings.folderDemoAddress1 = "10.9.9.9";
    agent.settings.folderDemoAddress2 = "127.0.0.1";
    EXPECT_FALSE(kwm::fncOeffentlichenOrdnerErstellen(agent, "demo1.de", ""));  // exists: no fallback
    EXPECT_EQ(takeLines(), (Lines{"127.0.0.1 Demo client install found.",
                                  "Folder to be created (localhost only in this demo, external install is "
                                  "ip):http://localhost/public/\\demo1.de",
                                  "-2147024713 Cannot create a file when that file already exists. (HTTP 405 "
                                  "Method Not Allowed)"}));
}

TEST_F(PublicFolders, WrongPasswordCreatesNothing) {
    agent.state.BriskoAdministratorPasswort = "falsch";
    EXPECT_FALSE(kwm::fncOeffentlichenOrdnerErstellen(agent, "verboten.de", ""));
    // Only the last line is compared, as it carries the final error; the disk check that follows
    // shows that no attempt got through.
    EXPECT_EQ(takeLines().back(), "-2147024891 Access is denied. (HTTP 401 Unauthorized)");
    EXPECT_FALSE(fs::exists(dav->store() / "verboten.de"));
}

TEST_F(PublicFolders, RightsAreGrantedAndDefaultEntriesLoseTheirs) {
    createFolder("rechte.de");
    std::string user = "kunde1";
    std::int32_t rights = 0;
    kwm::SetFolderACL(agent, "rechte.de", user, rights, "Anna Kunde");
    // The rights argument is an output: it goes in as 0 and comes back as the value that was
    // granted.
    EXPECT_EQ(rights, 1251);
    const Lines lines = takeLines();
    // The first twelve lines trace logon, store and folder selection in a fixed order. They are
    // compared as a block, the search for the account line by line after it.
    const Lines head(lines.begin(), lines.begin() + 12);
    EXPECT_EQ(head, (Lines{"Session log on.", "Logging in using Administrator on 127.0.0.1", "Logged in.",
                           "Session logged on.", "MSExchange object created.", "Infostores set.",
                           "Infostore...", "Infostore...", "Setting Infostore folder.", "Folder set.",
                           "Folder set to rechte.de", "running under: 127.0.0.1"}));
    EXPECT_EQ(lines.at(12), "Adressbookname:Alle Benutzer");
    EXPECT_EQ(lines.at(13), "1 minute break for Exchange to update it's address books...");
    EXPECT_EQ(lines.at(14), "Searching user kunde1 1");  // Anna Kunde comes first
    EXPECT_EQ(lines.back(), "Set permission on public folder for this user only.");

    const auto entries = acl("rechte.de");
    // A newly created folder stores no access list, so the default and anonymous entries were
    // written by this call, both with their rights set to 0, followed by the account's own entry.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].ID, mapi::ID_ACL_DEFAULT);
    EXPECT_EQ(entries[0].Rights, 0);
    EXPECT_EQ(entries[1].ID, mapi::ID_ACL_ANONYMOUS);
    EXPECT_EQ(entries[1].Rights, 0);
    EXPECT_EQ(entries[2].ID, mapi::hexId(kKunde1));
    EXPECT_EQ(entries[2].Rights, 1251);
    EXPECT_TRUE(entries[2].FolderVisible);
}

TEST_F(PublicFolders, AnExistingEntryOfTheUserIsReplaced) {
    createFolder("ersetzen.de");
    // The list is written straight to the store, with an open default entry and an old entry for
    // the account that has other rights and is not visible.
    ws::Client(store()).proppatch(folderUrl("ersetzen.de"),
                                  {{mapi::kAclNs, mapi::kAclName,
                                    mapi::ACLObject::serialise({{mapi::ID_ACL_DEFAULT, 1251, true},
                                                                {mapi::hexId(kKunde1), 1024, false}})}});
    std::string user = "kunde1";
    std::int32_t rights = 0;
    kwm::SetFolderACL(agent, "ersetzen.de", user, rights, "");
    const auto entries = acl("ersetzen.de");
    // Two entries mean that the old one was replaced and not kept beside the new one. No anonymous
    // entry is added to a list that had none.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].Rights, 0);
    EXPECT_EQ(entries[1].ID, mapi::hexId(kKunde1));
    EXPECT_EQ(entries[1].Rights, 1251);
    EXPECT_TRUE(entries[1].FolderVisible);
}

TEST_F(PublicFolders, LongNamesAreCutAndNameCaseMustMatch) {
    createFolder("namen.de");
    std::string lang = "abcdefghijklmnopqrstuvwxyz";
    std::int32_t rights = 0;
    kwm::SetFolderACL(agent, "namen.de", lang, rights, "");
    // The caller's string itself is shortened: of 26 letters the first 20 remain, a to t. The
    // search then uses the short name.
    EXPECT_EQ(lang, "abcdefghijklmnopqrst");
    std::string anders = "kunde2";  // the account's address ends with "/cn=Kunde2"
    kwm::SetFolderACL(agent, "namen.de", anders, rights, "");
    const auto entries = acl("namen.de");
    // The count covers the two default entries and the long name. The call for kunde2 added
    // nothing, because "Kunde2" in the address differs in its first letter.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(mapi::unhexId(entries[2].ID),
              "/o=Erste Organisation/ou=Erste Administrative Gruppe/cn=Recipients/cn=abcdefghijklmnopqrst");
}

TEST_F(PublicFolders, WrongPasswordOrMissingFolderEndsQuietly) {
    createFolder("still.de");
    agent.state.BriskoAdministratorPasswort = "falsch";
    std::string user = "kunde1";
    std::int32_t rights = 0;
    kwm::SetFolderACL(agent, "still.de", user, rights, "");
    // The output stops after the logon attempt and no exception reaches the caller, so only the
    // missing "Logged in." shows the failure.
    EXPECT_EQ(takeLines(), (Lines{"Session log on.", "Logging in using Administrator on 127.0.0.1"}));

    agent.state.BriskoAdministratorPasswort = dav->password();
    kwm::SetFolderACL(agent, "gibtsnicht.de", user, rights, "");
    // The folder name is never confirmed: a successful run would go on with "Folder set to" and
    // the name.
    EXPECT_EQ(takeLines().back(), "Folder set.");

    // nothing was written to the folder
    const auto found =
        ws::Client(store()).propfind(folderUrl("still.de"), 0, {{mapi::kAclNs, mapi::kAclName, ""}});
    // The property must be absent altogether, not merely empty, for the folder to count as
    // untouched.
    EXPECT_FALSE(found.at(0).has(mapi::kAclNs, mapi::kAclName));
}

TEST_F(PublicFolders, LogonChecksThePasswordAtTheStore) {
    mapi::Session session({dav->port()});
    try {
        // The last argument carries the server address and the user name in one string, separated
        // by a line feed.
        session.Logon("MS Exchange Settings", "falsch", true, false, 0, false, "127.0.0.1\n" + dav->user());
        // Reached only when Logon does not throw, so a password accepted by mistake fails the
        // test.
        ADD_FAILURE() << "logon with a wrong password";
    } catch (const platform::Error& e) {
        EXPECT_EQ(e.number(), mapi::MAPI_E_LOGON_FAILED);
    }
    EXPECT_FALSE(session.loggedOn());
    // The same session object is used again, so a failed logon must leave it able to log on later.
    session.Logon("MS Exchange Settings", dav->password(), true, false, 0, false,
                  "127.0.0.1\n" + dav->user());
    EXPECT_TRUE(session.loggedOn());
}

TEST_F(PublicFolders, DemonstrationAddressChoosesTheListAndAMissingListPassesToTheCaller) {
    createFolder("liste.de");
    // The match is on the second entry, so the whole list has to be searched and not just its
    // start.
    agent.settings.aclDemoAddresses = {"10.9.9.9", "127.0.0.1"};
    std::string user = "kunde1";
    std::int32_t rights = 0;
    try {
        kwm::SetFolderACL(agent, "liste.de", user, rights, "");
        ADD_FAILURE() << "no list \"All Users\" in this directory";
    } catch (const platform::Error& e) {
        // Unlike a wrong password, which ends quietly, a missing address list is thrown to the
        // caller.
        EXPECT_EQ(e.number(), mapi::MAPI_E_NOT_FOUND);
    }
    EXPECT_EQ(takeLines().back(), "Internal override for 127.0.0.1 found. This is a demo install.");
    // The address list is looked up before any change is sent, so the folder still has no access
    // list after the error.
    EXPECT_FALSE(ws::Client(store())
                     .propfind(folderUrl("liste.de"), 0, {{mapi::kAclNs, mapi::kAclName, ""}})
                     .at(0)
                     .has(mapi::kAclNs, mapi::kAclName));
}

}  // namespace

TEST_F(PublicFolders, AnUpdateTheStoreRefusesIsNotTakenForGrantedRights) {
    createFolder("gesperrt.de");
    // Entry of a different account, which makes the stored list valid but gives the call nothing
    // to reset before it adds kunde1.
    const std::string kunde2 =
        mapi::hexId("/o=Erste Organisation/ou=Erste Administrative Gruppe/cn=Recipients/cn=Kunde2");
    // no default entries, so the account's entry is the first change the store is sent
    ws::Client(store()).proppatch(
        folderUrl("gesperrt.de"),
        {{mapi::kAclNs, mapi::kAclName, mapi::ACLObject::serialise({{kunde2, 1024, false}})}});
    // another client holds a write lock: the store refuses every change to the folder
    ASSERT_EQ(dav->lockCollection("gesperrt.de"), "200");

    std::string user = "kunde1";
    std::int32_t rights = 0;
    // The refused update must surface as an exception, because a caller that gets a normal return
    // would take the rights as granted.
    EXPECT_THROW(kwm::SetFolderACL(agent, "gesperrt.de", user, rights, ""), platform::Error);
    const Lines lines = takeLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Set permission on public folder for this user only."), 0);
    // The message that the user was not found must be missing as well: the account was found, and
    // only the saving failed.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "BENUTZER IN RECHTEN F\u00dcR ORDNER NICHT MEHR GEFUNDEN"), 0);
}
