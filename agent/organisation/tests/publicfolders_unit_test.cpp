// The web store's URL rules and the address matching of the folder rights, without servers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "agent/core/installation.h"

#include "agent/organisation/ordnerrechte.h"
#include "platform/webstore/webstore.h"

namespace ws = platform::webstore;

TEST(WebStoreUrl, BackslashSeparatesAndNamesAreEncoded) {
    // The port setting is added to a URL without one when it is not 0; with 0 the URL keeps what
    // it has, so host:81 stays as it is.
    struct Case {
        const char* url;
        int port;
        const char* expected;
    } cases[] = {
        {"http://10.0.0.5/public/\\Kunde", 8080, "http://10.0.0.5:8080/public/Kunde"},
        {"http://localhost/public/\\Kunde", 0, "http://localhost/public/Kunde"},
        {"http://host:81/public/\\Eltern\\Kind", 0, "http://host:81/public/Eltern/Kind"},
        {"http://host/public/\\a b#c?d%e", 0, "http://host/public/a%20b%23c%3Fd%25e"},
        {"http://host/public/\\Größe", 0, "http://host/public/Gr%C3%B6%C3%9Fe"},
        {"http://host/public/", 0, "http://host/public/"},
        {"http://host/public/\\", 0, "http://host/public/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ws::RequestUrl(c.url, {c.port, "", ""}), c.expected) << c.url;
    }
}

TEST(WebStoreUrl, UrlsThatLeaveTheStoreAreRefused) {
    // The list covers dot segments, an empty host, a foreign scheme, credentials inside the URL
    // and a URL without a scheme.
    for (const char* url : {"http://host/public/\\..\\etc", "http://host/public/\\.", "http:///public/\\x",
                            "ftp://host/public/x", "http://user:pw@host/public/x", "public/x"}) {
        // A try block is used instead of EXPECT_THROW because the error number has to be checked
        // too.
        try {
            ws::RequestUrl(url, {});
            ADD_FAILURE() << url;
        } catch (const platform::Error& e) {
            EXPECT_EQ(e.number(), ws::E_INVALIDARG) << url;
        }
    }
}

// Basic authentication only encodes the password in Base64, so anyone on the path could read it
// over plain HTTP. The loopback addresses pass because that traffic stays on the machine.
TEST(WebStoreUrl, PasswordTravelsInBasicFormOnlyOverTlsOrToLoopback) {
    EXPECT_TRUE(ws::BasicAuthenticationAllowed("http://127.0.0.1/public/\\x"));
    EXPECT_TRUE(ws::BasicAuthenticationAllowed("http://localhost:8080/public/"));
    EXPECT_TRUE(ws::BasicAuthenticationAllowed("http://[::1]/public/"));
    EXPECT_TRUE(ws::BasicAuthenticationAllowed("https://10.0.0.5/public/"));
    EXPECT_FALSE(ws::BasicAuthenticationAllowed("http://10.0.0.5/public/\\x"));
}

TEST(FolderRights, AddressBelongsToUserWhenItEndsWithItsCnPart) {
    // The text after a "/cn=" must equal the user name up to the end of the address, so kunde1
    // matches neither kunde10 nor an address that continues with another part.
    struct Case {
        const char* address;
        const char* user;
        bool matches;
    } cases[] = {
        {"/o=Org/ou=Gruppe/cn=Recipients/cn=kunde1", "kunde1", true},
        {"/o=Org/ou=Gruppe/cn=Recipients/cn=Kunde1", "kunde1", false},  // case counts
        {"/o=Org/ou=Gruppe/cn=Recipients/cn=kunde10", "kunde1", false},
        {"/o=Org/ou=Gruppe/cn=Recipients/cn=kunde1/cn=x", "kunde1", false},
        {"/o=Org/ou=Gruppe/CN=Recipients/CN=kunde1", "kunde1", false},  // "/cn=" in exact case only
        {"/o=Org/cn=Recipients/cn=a/cn=b", "a/cn=b", true},             // any tail after a "/cn="
        {"kunde1", "kunde1", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kwm::fncAdresseGehoertZuBenutzer(c.address, c.user), c.matches) << c.address;
    }
    EXPECT_EQ(kwm::fncLetzterCNTeil("/o=Org/cn=Recipients/cn=kunde1"), "kunde1");
    // Without any "/cn=" the whole input is returned here, whereas the matching function above
    // answers false for the same address.
    EXPECT_EQ(kwm::fncLetzterCNTeil("kunde1"), "kunde1");
}

TEST(FolderSettings, DemonstrationAddressesAndStorePortComeFromTheIniFile) {
    // The process ID in the name keeps test runs going on at the same time from overwriting each
    // other's file.
    const auto ini =
        std::filesystem::temp_directory_path() / ("ravelin-folders-" + std::to_string(getpid()) + ".ini");
    {
        // The inner block closes the stream, so the text is fully written before the settings are
        // read.
        std::ofstream out(ini);
        out << "[Installation]\r\nFolderDemoAddress1=10.0.0.7\r\nAclDemoAddresses=10.0.0.1, "
               "10.0.0.2,,10.0.0.3\r\n"
               "WebStorePort=8080\r\n";
    }
    const auto s = kwm::readInstallationSettings(ini.string());
    // Removed before the checks, so the file does not stay behind when one of them fails.
    std::filesystem::remove(ini);
    EXPECT_EQ(s.folderDemoAddress1, "10.0.0.7");
    EXPECT_EQ(s.folderDemoAddress2, "");
    // The list in the file has a space after one comma and an empty item between two others; the
    // space is trimmed and the empty item dropped, which leaves three addresses.
    EXPECT_EQ(s.aclDemoAddresses, (std::vector<std::string>{"10.0.0.1", "10.0.0.2", "10.0.0.3"}));
    EXPECT_EQ(s.webStorePort, 8080);
    // A file that does not exist yields default settings instead of an error, and port 0 leaves
    // store URLs without an added port.
    EXPECT_EQ(kwm::readInstallationSettings("/nonexistent/Ravelin.ini").webStorePort, 0);
}
