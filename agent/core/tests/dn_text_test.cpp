#include <gtest/gtest.h>

#include "agent/core/startup.h"
#include "platform/text/cp1252.h"

namespace {

struct DnCase {
    const char* dn;
    const char* expected;
};

TEST(DnText, OrganisationFromServerDn) {
    const DnCase cases[] = {
        {"CN=SRV1,CN=Servers,CN=Erste administrative Gruppe,CN=Administrative Groups,CN=Hosting AG,"
         "CN=Microsoft Exchange,CN=Services,CN=Configuration,DC=example,DC=test",
         "Hosting AG"},
        {"cn=x,cn=administrative groups,cn=Org,dc=a", "Org"},
        {"CN=SRV1,CN=Servers,DC=example,DC=test", ""},          // no administrative groups
        {"CN=x,CN=Administrative Groups,CN=Last", ""},          // no comma after the name
        {"CN=Administrative Groups", ""},                       // nothing after the marker
    };
    for (const auto& c : cases) {
        std::string dn = c.dn;
        EXPECT_EQ(kwm::fncOrganisationAusDN(dn), c.expected) << c.dn;
        EXPECT_EQ(dn, platform::text::lower(c.dn)) << "argument is lower-cased in place";
    }
}

}  // namespace
