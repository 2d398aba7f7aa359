// Domain units and recipient policies against a private slapd (and MariaDB for the domain list).
#include <gtest/gtest.h>

#include <memory>

#include "agent/core/datenbank.h"
#include "agent/organisation/domaene.h"
#include "agent/organisation/empfaengerrichtlinien.h"
#include "platform/directory/directory.h"
#include "tests/agent/test_agent.h"
#include "tests/slapd/slapd_server.h"

using namespace ravelin::test;
namespace dir = platform::directory;
using Lines = std::vector<std::string>;

namespace {

// Longer than the 16 characters the X400 address keeps.
constexpr const char* kOrganisation = "Hosting Organisation Nord";

// Base fixture for tests that need only the directory server. The server object is borrowed, not
// owned, while every test gets a new TestAgent, so console lines and agent state never carry over
// from one test to the next.
class Directory : public ::testing::Test {
protected:
    void SetUp() override {
        std::string reason;
        // A null result means there is no server to test against, and reason then supplies the
        // text of the skip message.
        slapd_ = sharedSlapd(kOrganisation, reason);
        if (slapd_ == nullptr) GTEST_SKIP() << "slapd not available: " << reason;
    }

    std::string suffix() const { return slapd_->suffix(); }
    // The organisation name goes into the path without DN escaping. That works because
    // kOrganisation holds only letters and spaces; a name with a comma or plus sign would need
    // dir::EscapeDnValue here.
    std::string policies() const {
        return "CN=Recipient Policies,CN=" + std::string(kOrganisation) +
               ",CN=Microsoft Exchange,CN=Services,CN=Configuration," + slapd_->suffix();
    }

    SlapdServer* slapd_ = nullptr;
    TestAgent t;
};

TEST_F(Directory, UnitIsCreatedThenOpenedWithItsFirstDescription) {
    dir::Object oDomain = dir::GetObject("LDAP://" + suffix());
    dir::Object oOU;
    // Nothing with this name exists yet, so the call takes the creating branch and hands the new
    // unit back through oOU.
    ASSERT_TRUE(kwm::fncDomainNeuErstellenOderVorhandeneAktivieren(t.agent, oDomain, oOU,
                                                                    "kunde.de", "Kunde GmbH"));
    // The empty string after the message stands for the line end that follows OK. Taking the lines
    // also empties the console, so the next check sees only the output of the second call.
    EXPECT_EQ(t.takeLines(),
              (Lines{"Exchange Domain 'kunde.de' wird in Active Directory neu erstellt... OK", ""}));
    EXPECT_EQ(oOU.Get("ou"), "kunde.de");

    dir::Object again;
    // The same name with another description must take the opening branch, which leaves the stored
    // description alone.
    ASSERT_TRUE(kwm::fncDomainNeuErstellenOderVorhandeneAktivieren(t.agent, oDomain, again,
                                                                    "kunde.de", "Anders"));
    EXPECT_EQ(t.takeLines(),
              (Lines{"Exchange Domain 'kunde.de' ist bereits vorhanden und wird geöffnet...OK", ""}));
    EXPECT_EQ(again.DistinguishedName(), oOU.DistinguishedName());
    // The unit is fetched again by its path, so the check reads what the directory holds and not a
    // value kept in the object.
    EXPECT_EQ(dir::GetObject(again.ADsPath()).Get("description"), "Kunde GmbH");
}

TEST_F(Directory, BlankDescriptionIsLeftOutAndHostileNamesNameOneUnit) {
    dir::Object oDomain = dir::GetObject("LDAP://" + suffix());
    // Each name strains a different syntax: the second holds characters that separate or quote
    // parts of a DN, the third starts and ends with a space and has a hash sign, and the last
    // mixes the path separator with the wildcard and brackets of a search filter.
    for (const std::string domain : {"leer.de", "a,b+c=d\\e;\"<x>", " #rand ", "x/y*(z)"}) {
        SCOPED_TRACE(domain);
        dir::Object oOU;
        ASSERT_TRUE(
            kwm::fncDomainNeuErstellenOderVorhandeneAktivieren(t.agent, oDomain, oOU, domain, "   "));
        EXPECT_EQ(t.takeLines().front(),
                  "Exchange Domain '" + domain + "' wird in Active Directory neu erstellt... OK");
        EXPECT_EQ(oOU.Get("ou"), domain);
        // A description of three spaces counts as blank, so the attribute is not written at all
        // and reading it throws instead of giving an empty text.
        EXPECT_THROW(dir::GetObject(oOU.ADsPath()).Get("description"), platform::Error);
        // The filter value has to be escaped: in "x/y*(z)" a raw asterisk would match anything and
        // raw brackets would break the filter. One row at one level below the suffix proves that
        // the name became a single unit directly there.
        const auto found = dir::Query("<LDAP://" + suffix() + ">;(ou=" + dir::EscapeFilterValue(domain) +
                                      ");ADsPath;onelevel");
        EXPECT_EQ(found.rows.size(), 1u);
    }
}

TEST_F(Directory, UnitThatCanNeitherBeMadeNorOpenedThrowsWithoutOk) {
    dir::Object root = dir::GetObject("LDAP://" + suffix());
    // Create alone builds the object in memory. It is never saved, so a child placed below it has
    // no parent in the directory.
    dir::Object unsaved = root.Create("organizationalUnit", "ou=nie-gespeichert");
    const std::pair<dir::Object*, std::string> cases[] = {
        {&unsaved, "kunde.de"},  // the parent is missing
        {&root, ""},             // a name the directory refuses
    };
    for (const auto& [parent, domain] : cases) {
        SCOPED_TRACE(domain);
        // The output object starts as the root so that the check after the throw can tell whether
        // the failed call replaced it.
        dir::Object oOU = root;
        EXPECT_THROW(
            kwm::fncDomainNeuErstellenOderVorhandeneAktivieren(t.agent, *parent, oOU, domain, ""),
            platform::Error);
        EXPECT_EQ(oOU.DistinguishedName(), root.DistinguishedName());
        // Not even the "wird neu erstellt" text may remain, since a caller reading the console
        // would otherwise see a half-finished line.
        EXPECT_TRUE(t.takeLines().empty());
    }
}

// Recipient policies need the domain list of the database as well.
class Policies : public Directory {
protected:
    void SetUp() override {
        Directory::SetUp();
        // GTEST_SKIP in the base fixture only returns from the base SetUp. Without this check the
        // code would run on and use the null slapd_ further down.
        if (IsSkipped()) return;
        db = MariaDbServer::shared();
        if (db == nullptr) GTEST_SKIP() << "MariaDB not available: " << MariaDbServer::reason();
        // The tables are reset before the agent connects, so each test starts without customer
        // rows; the test for an empty domain list depends on that.
        db->resetDatabase();
        t.connect(*db);
        auto& s = t.agent.state;
        s.varTOPLEVEL = "example.test";
        s.varOrganisation = kOrganisation;
        // This is the hosting company's own mail domain in these tests. The policy run has to
        // leave it out, whatever its letter case in the database.
        s.varTopLevelDomainNameFuerStandardMail = "hoster.de";
        s.varEmpfaengerrichtlinienPasswort = slapd_->password();
    }

    // Sets the one further domain that the policy run must leave out; an empty text means that no
    // domain is excluded this way.
    void providerDomain(const std::string& domain) { t.agent.settings.policyExcludedDomain = domain; }
    // Adds one User row per domain, with IDs from 301 and login names such as k301. Numbering
    // restarts on every call, so a test passes all its domains in a single call.
    void rows(const Lines& domains) {
        long id = 300;
        for (const auto& domain : domains) {
            ++id;
            std::string d;  // as an SQL literal's content
            for (char c : domain) {
                // Backslash and quote are doubled, so the database stores the domain exactly as
                // given: a,b(c)*\d is sent as a,b(c)*\\d and read back with one backslash.
                if (c == '\\' || c == '\'') d += c;
                d += c;
            }
            db->sql("insert into User set ID=" + std::to_string(id) + ", KontoAnmeldeName='k" +
                    std::to_string(id) + "', Server='10.0.0.5', Domain='" + d + "'");
        }
    }
    // Looks for the policy by its cn directly below the policy container. The name is escaped, so
    // a domain with an asterisk cannot match some other policy.
    bool exists(const std::string& name) const {
        return !dir::Query("<LDAP://" + policies() + ">;(cn=" + dir::EscapeFilterValue(name) +
                           ");cn;onelevel")
                    .empty();
    }

    MariaDbServer* db = nullptr;
};

TEST_F(Policies, ServerWithoutRowsFails) {
    // No rows at all is reported as a failure, unlike a list whose domains are all skipped, which
    // returns true in the next test.
    EXPECT_FALSE(kwm::fncEmpfaengerrichtlinienAnlegen(t.agent, ""));
    EXPECT_EQ(t.takeLines(), (Lines{"Empfängerrichtlinien anlegen...Fehlgeschlagen", ""}));
}

TEST_F(Policies, SkippedDomainsGetNoPolicyAndNoStatusWord) {
    providerDomain("provider.example");
    // The first two differ from the configured domains only in letter case, so the comparison has
    // to ignore case. The third is skipped although no setting in this fixture names it.
    rows({"HOSTER.DE", "Provider.Example", "remotedesktopbenutzer"});
    EXPECT_TRUE(kwm::fncEmpfaengerrichtlinienAnlegen(t.agent, ""));
    // With nothing to create, the line gets neither OK nor an ending, hence no empty string after
    // it.
    EXPECT_EQ(t.takeLines(), (Lines{"Empfängerrichtlinien anlegen..."}));
    for (const char* d : {"HOSTER.DE", "Provider.Example", "remotedesktopbenutzer"}) EXPECT_FALSE(exists(d));
}

TEST_F(Policies, EmptyProviderSettingTurnsTheExclusionOff) {
    providerDomain("");
    rows({"provider.example"});
    EXPECT_TRUE(kwm::fncEmpfaengerrichtlinienAnlegen(t.agent, ""));
    EXPECT_TRUE(exists("provider.example"));
}

TEST_F(Policies, EveryOtherDomainGetsItsPolicyOnceAndLaterRunsStillEndOk) {
    const std::string hostile = "a,b(c)*\\d";
    rows({"kunde.de", hostile, "hoster.de"});
    // The second run finds the policies of the first in place and must still return true and print
    // OK, so the function can be run again at any time.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        EXPECT_TRUE(kwm::fncEmpfaengerrichtlinienAnlegen(t.agent, ""));
        EXPECT_EQ(t.takeLines(), (Lines{"Empfängerrichtlinien anlegen...OK", ""}));
    }
    EXPECT_TRUE(exists(hostile));
    EXPECT_FALSE(exists("hoster.de"));

    dir::Object p = dir::GetObject("LDAP://CN=kunde.de," + policies());
    // The domain appears twice in the filter: as the ending of userPrincipalName for users and as
    // the ending of displayName for groups.
    EXPECT_EQ(p.Get("purportedSearch"),
              "(|(&(&(&(|(&(objectCategory=person)(objectSid=*)(!samAccountType:1.2.840.113556.1.4.804:=3))"
              "(&(objectCategory=person)(!objectSid=*))(&(objectCategory=group)(groupType:1.2.840.113556.1.4.804:=14))))"
              "(objectClass=user)(userPrincipalName=*kunde.de)))"
              "(&(&(&(&(mailnickname=*)(|(&(objectCategory=person)(objectClass=user)(!(homeMDB=*))(!(msExchHomeServerName=*)))"
              "(&(objectCategory=person)(objectClass=user)(|(homeMDB=*)(msExchHomeServerName=*)))"
              "(&(objectCategory=person)(objectClass=contact))(objectCategory=group)(objectCategory=publicFolder))))"
              "(objectCategory=group)(displayName=*kunde.de))))");
    EXPECT_EQ(p.Get("showInAdvancedViewOnly"), "TRUE");
    EXPECT_EQ(p.Get("systemFlags"), "1610612736");
    // The p part keeps the first 16 characters of the organisation, so "Hosting Organisation Nord"
    // becomes "Hosting Organisa". The comparison covers the order of the values too.
    EXPECT_EQ(p.GetEx("gatewayProxy"),
              (dir::Values{"SMTP:@kunde.de", "X400:c=us;a= ;p=Hosting Organisa;o=Exchange;"}));
    EXPECT_EQ(p.GetEx("msExchPurportedSearchUI"),
              (dir::Values{"Microsoft.PropertyWell_Value0=kunde.de", "Microsoft.PropertyWell_Condition0=5",
                           "Microsoft.PropertyWell_Property0=userPrincipalName",
                           "Microsoft.PropertyWell_ObjectClass0=user", "Microsoft.PropertyWell_Items=1",
                           "Exchange_ObjectTypes=0", "DsQuery_EnableFilter=0", "DsQuery_ViewMode=4868",
                           "CommonQuery_Form=E23FEE83D957D011B93200A024AB2DBB",
                           "CommonQuery_Handler=5EE6238AC231D011891C00A024AB2DBB"}));
    const unsigned char option[16] = {0xFC, 0x1C, 0x49, 0x26, 0x50, 0x9E, 0x57, 0x48,
                                      0x86, 0x1B, 0x0C, 0xB8, 0xDF, 0x22, 0xB5, 0xD7};
    // The value is binary. The array has no terminating zero, so its length must be passed when
    // the string is built.
    EXPECT_EQ(p.GetEx("msExchPolicyOptionList"),
              (dir::Values{std::string(reinterpret_cast<const char*>(option), sizeof option)}));
    EXPECT_EQ(p.Get("msExchPolicyOrder"), "3");

    // The hostile domain is one literal in the filter, not a wider search.
    dir::Object h = dir::GetObject("LDAP://CN=" + dir::EscapeDnValue(hostile) + "," + policies());
    // In the filter the brackets become \28 and \29, the asterisk \2a and the backslash \5c, while
    // the comma stays as it is. The DN above needs different escaping, which is why two escape
    // functions are used for one name.
    EXPECT_NE(h.Get("purportedSearch").find("(userPrincipalName=*a,b\\28c\\29\\2a\\5cd)"),
              std::string::npos);
}

TEST_F(Policies, CreationFailsQuietlyForEveryRefusal) {
    const std::string pw = slapd_->password();
    struct Case {
        const char* name;
        std::string organisation, user, password, server;
    };
    // Every case changes exactly one argument of the call that succeeds below the loop, so each
    // refusal can be traced to that one value.
    const Case cases[] = {
        {"wrong password", kOrganisation, "Administrator", pw + "x", "localhost"},
        {"empty password", kOrganisation, "Administrator", "", "localhost"},
        {"unknown account", kOrganisation, "Niemand", pw, "localhost"},
        {"unreachable server", kOrganisation, "Administrator", pw, "127.0.0.2"},
        {"missing organisation", "Andere Organisation", "Administrator", pw, "localhost"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The result is 1 for any refusal and 0 for success; the function reports no reason and
        // throws nothing.
        EXPECT_EQ(kwm::createRecipientPolicy("example.test", c.organisation, "neu.de", "3", "neu.de",
                                             c.user, c.password, c.server),
                  1);
        EXPECT_FALSE(exists("neu.de"));
    }
    // With all values right the same policy is created, which shows that the refused calls left
    // nothing behind that blocks it.
    EXPECT_EQ(kwm::createRecipientPolicy("example.test", kOrganisation, "neu.de", "3", "neu.de",
                                         "Administrator", pw, "localhost"),
              0);
    // An existing policy counts as a refusal too, so a result of 1 does not by itself mean that
    // the policy is absent.
    EXPECT_EQ(kwm::createRecipientPolicy("example.test", kOrganisation, "neu.de", "3", "neu.de",
                                         "Administrator", pw, "localhost"),
              1);
    EXPECT_TRUE(t.takeLines().empty());
}

}  // namespace
