// The settings against a private directory server instead of the test seam.
#include <gtest/gtest.h>

#include "agent/core/program_folder.h"
#include "agent/core/root_dse.h"
#include "agent/core/settings.h"
#include "agent/core/tests/test_support.h"
#include "tests/slapd/slapd_server.h"

using namespace kwm;

// Skipped where the directory server cannot start. The domain name is derived from the naming
// context, the server's suffix, and written with dots, so no dialog may appear.
TEST(SettingsWithDirectory, DomainNameComesFromTheRootEntry) {
    ravelin::test::SlapdServer server;
    if (!server.start()) GTEST_SKIP() << server.reason();
    // Comes before the first directory read, which has to find this server.
    server.exportEnvironment();
    test::TempProgramFolder folder;
    test::TestAgent a;
    a.agent.state.varPfadFuerIni = programFolderText();

    EXPECT_EQ(readRootDseAttribute(a.agent, "defaultNamingContext"), server.suffix());
    EXPECT_EQ(fncKonfigurationswertAbfragen(a.agent, "ExchangeVollst\u00e4ndigerDomainName", ""), "example.test");
    EXPECT_TRUE(a.dialogs.asked().empty());
}
