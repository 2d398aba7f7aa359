/*
 * Checks the catalog functions through the registry layer itself: a test calls the C function and
 * then reads keys and values back to compare types and bytes. The fixture gives each test a fresh
 * registry directory through an environment variable and deletes it afterwards, so tests neither
 * see each other's catalogs nor depend on order. Beyond the normal path the tests cover refused
 * names, Windows-1252 text, an unusable hive and parallel callers.
 */
#include "catalog/catalog.h"
#include "platform/registry/registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace reg = platform::registry;
namespace fs = std::filesystem;

namespace {

const std::string kRoot = "SYSTEM\\CurrentControlSet\\Control\\ContentIndex\\Catalogs";

class CatalogTest : public ::testing::Test {
protected:
    // The directory has to exist and the variable has to be set before the first registry call of
    // a test. ASSERT_NE stops the setup when no directory could be made.
    void SetUp() override {
        char tmpl[] = "/tmp/catalog-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        setenv("RAVELIN_REGISTRY_DIR", dir_.c_str(), 1);
    }
    void TearDown() override {
        // With an error_code, remove_all reports a failed cleanup there instead of throwing out of
        // TearDown.
        std::error_code ec;
        fs::remove_all(dir_, ec);
        unsetenv("RAVELIN_REGISTRY_DIR");
    }

    // EXPECT_EQ records a failed read but goes on, so the caller then compares a default Value and
    // the message names the key and value that were missing.
    static reg::Value value(const std::string& key, const std::string& name) {
        reg::Value v;
        EXPECT_EQ(reg::queryValue(reg::Hive::LocalMachine, key, name, v), 0) << key << " " << name;
        return v;
    }
    static std::vector<std::string> valueNames(const std::string& key) {
        std::vector<std::string> names;
        EXPECT_EQ(reg::enumValues(reg::Hive::LocalMachine, key, names), 0) << key;
        return names;
    }

    fs::path dir_;
};

TEST_F(CatalogTest, CreateCatalogWritesItsValuesAndAnEmptyScopesKey) {
    ASSERT_EQ(CatalogExists("Web"), reg::ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(CreateCatalog("Web", "/srv/www"), 0);
    // Created as "Web" and found as "web": key names are compared without regard to case.
    EXPECT_EQ(CatalogExists("web"), 0);

    const std::string key = kRoot + "\\Web";
    // The comparison covers the order too: the values are listed in the order in which
    // CreateCatalog writes them.
    EXPECT_EQ(valueNames(key), (std::vector<std::string>{"Location", "FilterFilesWithUnknownExtensions",
                                                        "GenerateCharacterization", "IsIndexingW3Svc",
                                                        "IsIndexingNNTPSvc", "IsIndexingIMAPSvc"}));
    const reg::Value location = value(key, "Location");
    EXPECT_EQ(location.type, reg::REG_SZ);
    // Two bytes per character plus a terminator: "/srv/www" has 8 characters, so 2 * (8 + 1) = 18
    // bytes.
    EXPECT_EQ(location.data.size(), 2u * (8 + 1));
    EXPECT_EQ(location.data, reg::wideStringData("/srv/www"));
    const std::vector<std::pair<const char*, uint32_t>> dwords = {
        {"FilterFilesWithUnknownExtensions", 1}, {"GenerateCharacterization", 0},
        {"IsIndexingW3Svc", 0}, {"IsIndexingNNTPSvc", 0}, {"IsIndexingIMAPSvc", 0}};
    for (const auto& [name, expected] : dwords) {
        const reg::Value v = value(key, name);
        EXPECT_EQ(v.type, reg::REG_DWORD) << name;
        EXPECT_EQ(v.data, reg::dwordData(expected)) << name;
    }
    EXPECT_TRUE(valueNames(key + "\\Scopes").empty());
}

TEST_F(CatalogTest, CreatingAgainOverwritesValuesAndKeepsScopes) {
    ASSERT_EQ(CreateCatalog("Web", "/srv/www"), 0);
    ASSERT_EQ(CreateScope("Web", "/srv/www/a", nullptr), 0);
    // Sets a value that CreateCatalog would not write, so the second call can be seen to put it
    // back to 0.
    ASSERT_EQ(reg::setValue(reg::Hive::LocalMachine, kRoot + "\\Web", "IsIndexingW3Svc", reg::REG_DWORD,
                            reg::dwordData(9)), 0);
    // The other spelling must reach the existing key instead of creating a second one.
    ASSERT_EQ(CreateCatalog("WEB", "/srv/other"), 0);
    EXPECT_EQ(value(kRoot + "\\Web", "Location").data, reg::wideStringData("/srv/other"));
    EXPECT_EQ(value(kRoot + "\\Web", "IsIndexingW3Svc").data, reg::dwordData(0));
    EXPECT_EQ(valueNames(kRoot + "\\Web\\Scopes"), std::vector<std::string>{"/srv/www/a"});
}

TEST_F(CatalogTest, ACatalogKeyWithoutScopesDoesNotExist) {
    // Builds the key directly, without Scopes, as a creation that stopped halfway would leave it.
    ASSERT_EQ(reg::createKey(reg::Hive::LocalMachine, kRoot + "\\Half"), 0);
    EXPECT_EQ(CatalogExists("Half"), reg::ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(CreateScope("Half", "/x", nullptr), reg::ERROR_FILE_NOT_FOUND);
}

TEST_F(CatalogTest, ScopesTakeTheirDataAndGoAgain) {
    ASSERT_EQ(CreateCatalog("Web", "/srv/www"), 0);
    const std::string scopes = kRoot + "\\Web\\Scopes";
    ASSERT_EQ(CreateScope("Web", "C:\\Inetpub\\wwwroot", nullptr), 0);
    // Read back in another case to show that value names ignore case as well. The data ",,5" comes
    // from a null third argument; the next scope gets the same from "".
    EXPECT_EQ(value(scopes, "c:\\inetpub\\WWWROOT").data, reg::wideStringData(",,5"));
    ASSERT_EQ(CreateScope("Web", "/srv/www/b", ""), 0);
    EXPECT_EQ(value(scopes, "/srv/www/b").data, reg::wideStringData(",,5"));
    ASSERT_EQ(CreateScope("Web", "/srv/www/b", "alias"), 0);
    EXPECT_EQ(value(scopes, "/srv/www/b").data, reg::wideStringData(",alias,5"));
    EXPECT_EQ(value(scopes, "/srv/www/b").type, reg::REG_SZ);
    // Writing /srv/www/b twice replaced its data, so two values remain, not three.
    EXPECT_EQ(valueNames(scopes).size(), 2u);

    EXPECT_EQ(RemoveScope("Web", "/SRV/WWW/B"), 0);
    // The second removal finds nothing, since the first one matched in spite of its upper-case
    // path.
    EXPECT_EQ(RemoveScope("Web", "/srv/www/b"), reg::ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RemoveScope("Missing", "/srv/www/b"), reg::ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(CreateScope("Missing", "/srv", nullptr), reg::ERROR_FILE_NOT_FOUND);
    // The failed CreateScope must not have created the catalog key on its way.
    EXPECT_EQ(reg::openKey(reg::Hive::LocalMachine, kRoot + "\\Missing"), reg::ERROR_FILE_NOT_FOUND);
}

TEST_F(CatalogTest, NamesThatAreNoSingleRegistryNameAreRefused) {
    ASSERT_EQ(CreateCatalog("Web", "/srv/www"), 0);
    // 300 characters without a backslash pass the name check in catalogKey, so for this name the
    // refusal comes from the registry layer.
    const std::string longName(300, 'n');
    for (const char* bad : {"", "Web\\Scopes", "..\\Web", "\\", longName.c_str()}) {
        EXPECT_EQ(CatalogExists(bad), reg::ERROR_INVALID_PARAMETER) << bad;
        EXPECT_EQ(CreateCatalog(bad, "/x"), reg::ERROR_INVALID_PARAMETER) << bad;
        EXPECT_EQ(CreateScope(bad, "/x", nullptr), reg::ERROR_INVALID_PARAMETER) << bad;
        EXPECT_EQ(RemoveScope(bad, "/x"), reg::ERROR_INVALID_PARAMETER) << bad;
    }
    EXPECT_EQ(CatalogExists(nullptr), reg::ERROR_INVALID_PARAMETER);
    EXPECT_EQ(CreateCatalog("Web", nullptr), reg::ERROR_INVALID_PARAMETER);
    EXPECT_EQ(CreateScope("Web", nullptr, nullptr), reg::ERROR_INVALID_PARAMETER);
    std::vector<std::string> keys;
    // Had "Web\Scopes" been accepted as a catalog name, CreateCatalog would have left a key below
    // Scopes.
    ASSERT_EQ(reg::enumKeys(reg::Hive::LocalMachine, kRoot + "\\Web\\Scopes", keys), 0);
    EXPECT_TRUE(keys.empty());
}

TEST_F(CatalogTest, ArgumentsAreWindows1252) {
    // In Windows-1252 the bytes E4, C4 and 80 are ä, Ä and €. The expectations below are UTF-8
    // literals, so they hold only if the arguments were converted.
    ASSERT_EQ(CreateCatalog("K\xe4se", "C:\\Daten\\\xc4rger \x80"), 0);
    // Ä must match ä, so case is ignored beyond ASCII.
    EXPECT_EQ(CatalogExists("K\xc4SE"), 0);
    std::vector<std::string> keys;
    ASSERT_EQ(reg::enumKeys(reg::Hive::LocalMachine, kRoot, keys), 0);
    EXPECT_EQ(keys, std::vector<std::string>{"Käse"});
    EXPECT_EQ(value(kRoot + "\\Käse", "Location").data, reg::wideStringData("C:\\Daten\\Ärger €"));
    ASSERT_EQ(CreateScope("K\xe4se", "/d\xfcr", "\xe9"), 0);
    EXPECT_EQ(value(kRoot + "\\Käse\\Scopes", "/dür").data, reg::wideStringData(",é,5"));
}

TEST_F(CatalogTest, UnusableHiveGivesAccessDenied) {
    // A directory at the hive's path cannot be used as its file, so each function has to report
    // the failure to open it.
    fs::create_directory(reg::hivePath(reg::Hive::LocalMachine));
    EXPECT_EQ(CatalogExists("Web"), reg::ERROR_ACCESS_DENIED);
    EXPECT_EQ(CreateCatalog("Web", "/srv/www"), reg::ERROR_ACCESS_DENIED);
    EXPECT_EQ(CreateScope("Web", "/srv/www", nullptr), reg::ERROR_ACCESS_DENIED);
    EXPECT_EQ(RemoveScope("Web", "/srv/www"), reg::ERROR_ACCESS_DENIED);
}

TEST_F(CatalogTest, ConcurrentCallersInOneProcess) {
    // Each thread works on a catalog of its own and on the shared one, so both independent and
    // competing writes take place.
    constexpr int kThreads = 8, kScopes = 25;
    ASSERT_EQ(CreateCatalog("Shared", "/srv/shared"), 0);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures] {
            const std::string own = "Own" + std::to_string(t);
            // A comparison adds 1 when a call failed. The threads only count; the assertion
            // follows after they are joined.
            failures += CreateCatalog(own.c_str(), "/srv/own") != 0;
            for (int s = 0; s < kScopes; ++s) {
                const std::string path = "/srv/" + std::to_string(t) + "/" + std::to_string(s);
                failures += CreateScope(own.c_str(), path.c_str(), nullptr) != 0;
                failures += CreateScope("Shared", path.c_str(), "x") != 0;
                failures += CatalogExists("Shared") != 0;
                // Removes the scopes with odd s: 12 of the 25 per thread, leaving 13.
                if (s % 2) failures += RemoveScope("Shared", path.c_str()) != 0;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
    // 8 * 26 / 2 = 104, which is 13 remaining scopes from each of 8 threads. A lost update between
    // threads would change this number.
    EXPECT_EQ(valueNames(kRoot + "\\Shared\\Scopes").size(), static_cast<size_t>(kThreads * (kScopes + 1) / 2));
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(valueNames(kRoot + "\\Own" + std::to_string(t) + "\\Scopes").size(), size_t{kScopes});
}

}  // namespace
