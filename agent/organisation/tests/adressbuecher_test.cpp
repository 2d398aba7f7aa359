// Address objects of a hosted domain and the restriction of the global address lists: Exchange
// 2003 against a private slapd with a mail organisation (and MariaDB for the hosted domains),
// Exchange 2007 as the scripts a recording starter program receives.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "agent/organisation/adressbuecher.h"
#include "agent/organisation/gal_sperre.h"
#include "platform/directory/directory.h"
#include "platform/directory/security_descriptor.h"
#include "platform/pause/pause.h"
#include "platform/registry/registry.h"
#include "tests/agent/agent_fixture.h"

using namespace ravelin::test;
namespace dir = platform::directory;
namespace reg = platform::registry;

namespace {

constexpr const char* kOrg = "Hosting Nord";

// The shell runs beside the agent, so its pauses must leave it time to answer; the fixture's
// shorter scale comes too late to apply (the scale is read once).
const bool kPausenSkaliert = [] {
    // Set before the pauseScale call below, which makes the single read happen now, during static
    // initialisation and ahead of any fixture.
    setenv("KWM_PAUSE_SCALE", "0.1", 1);
    return platform::pauseScale() > 0;
}();

std::string sqlText(const std::string& v) {
    std::string out;
    for (const char c : v) {
        if (c == '\\' || c == '\'') out += c;
        out += c;
    }
    return "'" + out + "'";
}

// Common ground for both Exchange generations: database, agent state and computer name. The
// directory is started separately by directory(), so the script tests derived from this class can
// run without slapd.
class Adressbuecher : public AgentTest {
protected:
    void SetUp() override {
        AgentTest::SetUp();
        // A skip in the base SetUp leaves only that function, so this one has to stop by itself
        // before it uses the connection.
        if (IsSkipped()) return;
        connectAgent();
        auto& s = agent.state;
        s.BriskoServerIP = "127.0.0.1";
        s.varOrganisation = s.BriskoOrganisation = kOrg;
        s.varDCDCDC = "DC=example,DC=test";
        const char* key = "SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ComputerName";
        ASSERT_EQ(reg::createKey(reg::Hive::LocalMachine, key), reg::ERROR_SUCCESS);
        // The offline address book tests expect CN=localhost as the server, in line with this
        // computer name.
        ASSERT_EQ(reg::setValue(reg::Hive::LocalMachine, key, "ComputerName", reg::REG_SZ,
                                reg::wideStringData("localhost")),
                  reg::ERROR_SUCCESS);
    }

    // Must run before exchange() or lists(), which read the suffix of the running slapd. False
    // means no directory is available, and the test skips with slapd's reason. The agent's domain
    // path is replaced by the real suffix.
    bool directory() {
        if (!useDirectory({.organisation = kOrg, .server = "localhost", .ldif = {}})) return false;
        agent.state.varDCDCDC = slapd->suffix();
        return true;
    }

    // The defaults describe an account that counts: created, and on the server the agent works
    // for. Tests change the last two arguments to make rows the agent has to leave out.
    void row(const std::string& login, const std::string& domain, const std::string& angelegt = "True",
             const std::string& server = "127.0.0.1") {
        db->sql("insert into User (KontoAnmeldeName, BenutzerNameInAD, Domain, Angelegt, Server) values (" +
                sqlText(login) + "," + sqlText(login) + "," + sqlText(domain) + "," + sqlText(angelegt) +
                "," + sqlText(server) + ")");
    }

    std::string exchange() const {
        // Starts with a comma so that it can be appended to a relative name; a caller that needs
        // the container itself drops the comma with substr(1).
        return ",CN=Microsoft Exchange,CN=Services,CN=Configuration," + slapd->suffix();
    }
    std::string lists(const std::string& which) const {
        return "CN=" + which + ",CN=Address Lists Container,CN=" + std::string(kOrg) + exchange();
    }
    static dir::Object object(const std::string& dn) { return dir::GetObject("LDAP://" + dn); }

    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        std::string text = console();
        for (std::size_t pos = 0; pos < text.size();) {
            auto end = text.find("\r\n", pos);
            if (end == std::string::npos) end = text.size();
            std::string l = text.substr(pos, end - pos);
            // Console lines may carry a "T " prefix, which is removed so that tests compare the
            // bare message: "T ..ok" becomes "..ok". Empty lines are dropped.
            if (l.rfind("T ", 0) == 0) l = l.substr(2);
            if (!l.empty()) out.push_back(l);
            pos = end + 2;
        }
        return out;
    }
    bool hasLine(const std::string& l) const {
        // Compares whole lines, so a text that is merely part of a longer message does not count.
        const auto all = lines();
        return std::find(all.begin(), all.end(), l) != all.end();
    }
};

// Runs the four steps for one account row. The address list comes before the offline address book,
// which refers to it in offlineABContainers. Note the argument order: the first step takes login
// before domain, the other three domain before login.
void allSteps(kwm::Agent& agent, const std::string& login, const std::string& domain) {
    kwm::prcOWASucheEinschraenken(agent, login, domain);
    kwm::prcGlobaleAdresslisteAnlegen(agent, domain, login);
    kwm::prcAdresslisteAnlegen(agent, domain, login);
    kwm::prcOfflineAdressbuchAnlegen(agent, domain, login);
}

TEST_F(Adressbuecher, Exchange2003ObjectsOfADomainThenTheSecondRowPassesOver) {
    if (!directory()) GTEST_SKIP() << slapd->reason();
    // Selects the English container names that the expectations below spell out, such as "First
    // Administrative Group".
    agent.state.varExchangeInstallationIstDeutsch = false;
    const std::string sfx = slapd->suffix();
    // The first step writes msExchQueryBaseDN to the user object, so the unit and the user must
    // exist beforehand.
    auto ou = dir::GetObject("LDAP://" + sfx).Create("organizationalUnit", "ou=kunde.de");
    ou.SetInfo();
    auto user = ou.Create("user", "cn=hans");
    user.Put("sn", "Muster");
    user.SetInfo();
    row("hans", "kunde.de");

    allSteps(agent, "hans", "kunde.de");

    EXPECT_EQ(object("CN=hans,OU=kunde.de," + sfx).Get("msExchQueryBaseDN"), "OU=kunde.de," + sfx);

    auto adr = object("CN=kunde.de," + lists("All Address Lists"));
    EXPECT_EQ(adr.Get("displayName"), "kunde.de");
    EXPECT_EQ(adr.Get("instanceType"), "4");
    EXPECT_EQ(adr.Get("objectCategory"), "CN=Address-Book-Container,CN=Schema,CN=Configuration," + sfx);
    EXPECT_EQ(adr.Get("purportedSearch"), "(&(mailNickname=*kunde.de)(objectClass=user))");

    const std::string galDn = "CN=kunde.de," + lists("All Global Address Lists");
    auto gal = object(galDn);
    EXPECT_EQ(gal.Get("displayName"), "kunde.de");
    EXPECT_EQ(gal.Get("systemFlags"), "1610612736");
    EXPECT_NE(gal.Get("purportedSearch").find("(objectCategory=user)(mail=*kunde.de)))"), std::string::npos);
    // The Exchange container keeps its own list of global address lists. The new one must appear
    // there exactly once, and the size is compared again after the second pass.
    const auto gals = object(exchange().substr(1)).GetEx("globalAddressList");
    EXPECT_EQ(std::count(gals.begin(), gals.end(), galDn), 1);

    const std::string exch = ",CN=Microsoft Exchange,CN=Services,CN=Configuration," + sfx;
    auto oab = object("CN=kunde.de," + lists("Offline Address Lists"));
    EXPECT_EQ(oab.GetEx("offlineABContainers"), dir::Values{"CN=kunde.de," + lists("All Address Lists")});
    EXPECT_EQ(oab.Get("offlineABServer"),
              "CN=localhost,CN=Servers,CN=First Administrative Group,"
              "CN=Administrative Groups,CN=Hosting Nord" +
                  exch);
    EXPECT_EQ(oab.Get("doOABVersion"), "0");
    // Built with a length, since a plain "\0" literal would turn into an empty string and the
    // one-byte value would not be tested.
    EXPECT_EQ(oab.GetEx("msExchOABFolder"), dir::Values{std::string(1, '\0')});
    EXPECT_EQ(oab.Get("offlineABSchedule"), std::string(84, '\0'));
    EXPECT_EQ(oab.Get("offlineABStyle"), "2");
    EXPECT_EQ(oab.Get("legacyExchangeDN"), "/o=Hosting Nord/cn=addrlists/cn=oabs/cn=kunde.de");
    EXPECT_EQ(oab.Get("msExchOABDefault"), "FALSE");
    EXPECT_EQ(oab.Get("systemFlags"), "1610612736");
    // Sixteen raw bytes, not the text form of a GUID. The value is kept below to prove that the
    // second pass leaves the object alone.
    EXPECT_EQ(oab.Get("siteFolderGUID").size(), 16u);
    const std::string site =
        "CN=Public Folder Store (localhost),CN=First Storage Group,CN=InformationStore,"
        "CN=localhost,CN=Servers,CN=First Administrative Group,CN=Administrative Groups,"
        "CN=Hosting Nord" +
        exch;
    EXPECT_EQ(oab.Get("siteFolderServer"), site);
    EXPECT_TRUE(hasLine("Address List CN=kunde.de," + lists("All Address Lists")));
    EXPECT_TRUE(hasLine("English - " + site));
    EXPECT_TRUE(hasLine("Setting..")) << console();
    EXPECT_TRUE(hasLine("..ok"));
    // One hosted domain: nobody to keep out, and the lock names a group that was never made.
    EXPECT_TRUE(
        hasLine("LDAP://127.0.0.1/cn=kunde.de,cn=All Global Address Lists,cn=Address Lists Container,"
                "cn=Hosting Nord,cn=microsoft exchange,cn=services,cn=configuration," +
                sfx + " fuer kunde.de-Sicherheitsgruppe nicht gesperrt"));

    const std::string guid = oab.Get("siteFolderGUID");
    // Empties the console so that the lines read afterwards belong to the second pass only.
    window.setConsoleText("");
    allSteps(agent, "hans", "kunde.de");
    const auto second = lines();
    // Exactly one message about an existing object is expected from the four steps of the second
    // pass; the others pass over their objects without it.
    EXPECT_EQ(std::count_if(second.begin(), second.end(),
                            [](const std::string& l) {
                                return l.find("Das Objekt ist bereits vorhanden.") != std::string::npos;
                            }),
              1)
        << console();
    EXPECT_FALSE(hasLine("..ok"));
    EXPECT_TRUE(hasLine("For Exchange 2003: Creating and/or editing security group for kunde.de"));
    // An unchanged GUID shows that the offline address book was neither made again nor rewritten.
    EXPECT_EQ(object("CN=kunde.de," + lists("Offline Address Lists")).Get("siteFolderGUID"), guid);
    EXPECT_EQ(object(exchange().substr(1)).GetEx("globalAddressList").size(), gals.size());
}

// What a cycle made or found it keeps until the next cycle: a later row sends no add again and does
// not read the groups again, so a change made by others meanwhile is seen by the next cycle only.
TEST_F(Adressbuecher, Exchange2003CycleKeepsWhatItMadeUntilTheNextCycle) {
    if (!directory()) GTEST_SKIP() << slapd->reason();
    const std::string sfx = slapd->suffix();
    row("hans", "a.de");
    row("eva", "b.de");
    // After both rows each domain has its group and its lock, and agent.knowledge remembers them.
    // A group holds the accounts of the other domains, so b.de's group contains hans from a.de.
    for (const std::string d : {"a.de", "b.de"}) allSteps(agent, d == "a.de" ? "hans" : "eva", d);
    const std::string groupB = "CN=b.de-Sicherheitsgruppe," + sfx;
    const std::string hans = "CN=hans,OU=a.de," + sfx;
    const auto members = [&](const std::string& group) {
        dir::Values v;
        // A group that does not exist, or has no members, raises an error and is read as an empty
        // list, so a comparison fails with a readable difference instead of an exception.
        try {
            v = object(group).GetEx("member");
        } catch (const platform::Error&) {
        }
        // A directory promises no order for the values of an attribute, so they are sorted before
        // comparison.
        std::sort(v.begin(), v.end());
        return v;
    };
    const auto lockedB = [&] {
        auto gal = object("CN=b.de," + lists("All Global Address Lists"));
        // A list without a DACL counts as one with no entries, hence 0 locks.
        return dir::ReadSecurityDescriptor(gal).dacl.value_or(dir::Acl{}).aces.size();
    };
    ASSERT_EQ(members(groupB), dir::Values{hans});
    ASSERT_EQ(lockedB(), 1u);
    // others take the member out and the lock off
    {
        auto g = object(groupB);
        // Deletes just this one value; other members would stay.
        g.PutEx(dir::ADS_PROPERTY_DELETE, "member", {hans});
        g.SetInfo();
        auto gal = object("CN=b.de," + lists("All Global Address Lists"));
        dir::WriteSecurityDescriptor(gal, dir::SecurityDescriptor{.dacl = dir::Acl{}});
        gal.SetInfo();
    }
    row("otto", "b.de");
    // Taken after the outside changes, so the difference measures only what the agent adds for the
    // next row.
    const long adds = dir::traffic().count[dir::Traffic::Add];
    allSteps(agent, "otto", "b.de");
    EXPECT_EQ(dir::traffic().count[dir::Traffic::Add], adds);
    // Keeping its knowledge does not stop the agent from adding new accounts: otto belongs to b.de
    // and therefore joins the group of a.de.
    EXPECT_EQ(members("CN=a.de-Sicherheitsgruppe," + sfx),
              (dir::Values{"CN=eva,OU=b.de," + sfx, "CN=otto,OU=b.de," + sfx}));
    // The removed member and the removed lock stay away, because the agent still takes both as
    // done.
    EXPECT_TRUE(members(groupB).empty());
    EXPECT_EQ(lockedB(), 0u);

    // Forgetting everything makes the agent read the directory again, and it then restores hans
    // and the lock.
    agent.knowledge.clear();  // the next cycle
    allSteps(agent, "otto", "b.de");
    EXPECT_EQ(members(groupB), dir::Values{hans});
    EXPECT_EQ(lockedB(), 1u);
}

TEST_F(Adressbuecher, GermanInstallationNamesAndHostileDomainStayOneValue) {
    if (!directory()) GTEST_SKIP() << slapd->reason();
    // Mixes characters that are special in a distinguished name (comma, plus, equals sign, quote,
    // backslash), in an LDAP path (slash) and in a search filter (star, parentheses, backslash).
    // Each place must escape its own set.
    const std::string d = "a,b+c=\"d\"/e*(f)\\g";
    row("x", d);
    allSteps(agent, "x", d);
    auto gal = object("CN=" + dir::EscapeDnValue(d) + "," + lists("All Global Address Lists"));
    EXPECT_EQ(gal.Get("displayName"), d);
    // A filter escapes only star, parentheses and backslash, as \2a, \28, \29 and \5c. Comma,
    // plus, quotes and slash stay as they are, unlike in the object's name.
    EXPECT_NE(gal.Get("purportedSearch").find("(mail=*a,b+c=\"d\"/e\\2a\\28f\\29\\5cg)))"),
              std::string::npos);
    auto oab = object("CN=" + dir::EscapeDnValue(d) + "," + lists("Offline Address Lists"));
    // Searching backwards from position 0 can match only at the start, so this checks the
    // beginning of the value and leaves the organisation and suffix open. The names are the German
    // ones, as no English installation was selected here.
    EXPECT_EQ(oab.Get("siteFolderServer")
                  .rfind("CN=Informationsspeicher für Öffentliche Ordner (localhost),"
                         "CN=Erste Speichergruppe,CN=InformationStore,CN=localhost,"
                         "CN=Servers,CN=Erste Administrative Gruppe,",
                         0),
              0u);
    EXPECT_EQ(object("CN=" + dir::EscapeDnValue(d) + "," + lists("All Address Lists")).Get("displayName"), d);
}

TEST_F(Adressbuecher, Exchange2003GroupsHoldTheOtherDomainsAndLockTheirLists) {
    if (!directory()) GTEST_SKIP() << slapd->reason();
    const std::string sfx = slapd->suffix();
    const std::string lang = std::string(50, 'l') + ".de";  // group name longer than 64
    row("hans", "a.de");
    row("eva", "b.de");
    row("otto", "b.de");
    row("lena", lang);
    // Neither this row nor the next may count: this one is not marked "True", the next belongs to
    // another server. Their domains must get no group and no console line.
    row("web", "c.de", "ONLYWEB");
    row("fremd", "d.de", "True", "10.9.9.9");
    // b.de's group exists already with a SID of the directory's own; a.de's list already grants
    // Everyone read access.
    auto root = dir::GetObject("LDAP://" + sfx);
    // A fixed SID makes it visible later whether the lock on b.de's list uses the existing group
    // or a new one.
    const dir::Sid bSid = dir::Sid::parse("S-1-5-21-11-22-33-1500");
    auto vorher = root.Create("group", "cn=b.de-Sicherheitsgruppe");
    vorher.Put("sAMAccountName", "b.de-Sicherheitsgruppe");
    vorher.Put("objectSid", dir::Values{bSid.encode()});
    vorher.SetInfo();
    for (const std::string& d : std::vector<std::string>{"a.de", "b.de", lang})
        kwm::prcGlobaleAdresslisteAnlegen(agent, d, "x");
    auto galA = object("CN=a.de," + lists("All Global Address Lists"));
    dir::SecurityDescriptor offen;
    offen.dacl = dir::Acl{
        2, {{dir::ACCESS_ALLOWED_ACE_TYPE, 0, dir::ADS_RIGHT_GENERIC_READ, 0, {}, {}, dir::EveryoneSid()}}};
    // Leaves a single allowing entry in the DACL, so the agent has to add its denying entry to a
    // list that is already open to Everyone.
    dir::WriteSecurityDescriptor(galA, offen);
    galA.SetInfo();
    agent.knowledge.clear();  // a later cycle, which sees the list as it is now

    window.setConsoleText("");
    kwm::fncRechteJederUndAuthentifiziertEntfernen(agent, "a.de", "hans");
    // The second call must not add a second lock; the count of two entries for a.de below depends
    // on that.
    kwm::fncRechteJederUndAuthentifiziertEntfernen(agent, "a.de", "hans");  // the next row

    const auto member = [&](const std::string& login, const std::string& d) {
        return "CN=" + login + ",OU=" + dir::EscapeDnValue(d) + "," + sfx;
    };
    const auto members = [&](const std::string& cn) {
        auto v = object("CN=" + cn + "," + sfx).GetEx("member");
        std::sort(v.begin(), v.end());
        return v;
    };
    // The members are the accounts of all other counted domains and none of a.de itself. The rows
    // of c.de and d.de are missing, as they should be.
    EXPECT_EQ(members("a.de-Sicherheitsgruppe"),
              (dir::Values{member("eva", "b.de"), member("lena", lang), member("otto", "b.de")}));
    EXPECT_EQ(members("b.de-Sicherheitsgruppe"), (dir::Values{member("hans", "a.de"), member("lena", lang)}));
    const std::string langCn = kwm::fncSicherheitsgruppeCN(lang);
    // The domain has 53 characters and "-Sicherheitsgruppe" 18, together 71, so the common name is
    // cut to 64. The account name below keeps all 71.
    EXPECT_EQ(langCn.size(), 64u);
    auto langGroup = object("CN=" + langCn + "," + sfx);
    EXPECT_EQ(langGroup.Get("sAMAccountName"), lang + "-Sicherheitsgruppe");
    // hans, eva and otto: every counted account outside the long domain.
    EXPECT_EQ(langGroup.GetEx("member").size(), 3u);
    // The first four characters of each name are the domain itself, "c.de" and "d.de".
    for (const std::string none : {"c.de-Sicherheitsgruppe", "d.de-Sicherheitsgruppe"})
        EXPECT_FALSE(kwm::fncSicherheitsgruppeVorhanden(none.substr(0, 4), sfx));

    const dir::Ace lock{dir::ACCESS_DENIED_OBJECT_ACE_TYPE, 0, 0x1F01FF, 0, {}, {}, {}};
    const auto locks = [&](const std::string& d) {
        return dir::ReadSecurityDescriptor(
                   galA = object("CN=" + dir::EscapeDnValue(d) + "," + lists("All Global Address Lists")))
            .dacl.value()
            .aces;
    };
    auto a = locks("a.de");
    ASSERT_EQ(a.size(), 2u);  // once, however often it ran, and before the allowing entry
    // Windows reads access entries in order, so the denying entry has to stand ahead of the one
    // that allows Everyone.
    EXPECT_EQ(a[0].type, lock.type);
    EXPECT_EQ(a[0].mask, lock.mask);
    EXPECT_EQ(a[0].flags, 0);
    EXPECT_EQ(a[0].objectFlags, 0u);
    EXPECT_EQ(a[0].trustee, dir::LookupAccountSid("a.de-Sicherheitsgruppe"));
    EXPECT_EQ(a[0].trustee.subAuthorities.front(), 21u);
    EXPECT_EQ(a[1].trustee, dir::EveryoneSid());
    auto b = locks("b.de");
    ASSERT_EQ(b.size(), 1u);
    // The lock carries the SID given above, which proves that the existing group was used.
    EXPECT_EQ(b[0].trustee, bSid);
    // Two groups must not share a SID, or the lock of one domain would also hit the members of the
    // other group.
    EXPECT_NE(dir::LookupAccountSid("a.de-Sicherheitsgruppe"),
              dir::LookupAccountSid(lang + "-Sicherheitsgruppe"));
    EXPECT_EQ(locks(lang).size(), 1u);

    EXPECT_TRUE(hasLine("For Exchange 2003: Creating and/or editing security group for a.de"));
    EXPECT_TRUE(
        hasLine("LDAP://127.0.0.1/cn=b.de,cn=All Global Address Lists,cn=Address Lists Container,"
                "cn=Hosting Nord,cn=microsoft exchange,cn=services,cn=configuration," +
                sfx + " fuer b.de-Sicherheitsgruppe gesperrt"));
    EXPECT_EQ(console().find("c.de"), std::string::npos);
    EXPECT_EQ(console().find("d.de"), std::string::npos);
}

TEST_F(Adressbuecher, SetRightSetsTheObjectTypesItIsGiven) {
    if (!directory()) GTEST_SKIP() << slapd->reason();
    const std::string dn = "CN=Default Global Address List," + lists("All Global Address Lists");
    const std::string type = "{bf967aba-0de6-11d0-a285-00aa003049e2}";
    const std::string inherited = "{4828cc14-1437-45bc-9b07-ad6f015e5f28}";
    // Each case names the flags that must result: 1 when an object type is given, 2 for an
    // inherited type, 3 for both and 0 for neither.
    struct Fall {
        std::string objectGUID, inheritedGUID;
        std::uint32_t flags;
    } faelle[] = {{"", "", 0}, {type, "", 1}, {"", inherited, 2}, {type, inherited, 3}};
    for (const auto& f : faelle)
        EXPECT_TRUE(kwm::SetRight("LDAP://" + dn, 0x10, dir::ACCESS_ALLOWED_OBJECT_ACE_TYPE,
                                  dir::CONTAINER_INHERIT_ACE, f.objectGUID, f.inheritedGUID,
                                  "Authenticated Users"));
    auto o = object(dn);
    const auto aces = dir::ReadSecurityDescriptor(o).dacl.value().aces;
    // The four calls differ only in their GUIDs, yet none is merged with another. The entries keep
    // the order of the calls, so index i fits the case table.
    ASSERT_EQ(aces.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(aces[i].objectFlags, faelle[i].flags);
        EXPECT_EQ(aces[i].trustee, dir::AuthenticatedUsersSid());
        EXPECT_EQ(aces[i].flags, dir::CONTAINER_INHERIT_ACE);
    }
    EXPECT_EQ(aces[3].objectType, dir::ParseGuid(type));
    EXPECT_EQ(aces[3].inheritedObjectType, dir::ParseGuid(inherited));
    // An access list that holds object entries needs revision 4; the older revision 2 does not
    // allow them.
    EXPECT_EQ(dir::ReadSecurityDescriptor(o).dacl->revision, 4);
    // An account that cannot be resolved gives False, and so does a missing object in the next
    // line; neither throws.
    EXPECT_FALSE(kwm::SetRight("LDAP://" + dn, 0x10, 5, 0, "", "", "niemand"));
    EXPECT_FALSE(kwm::SetRight("LDAP://CN=fehlt," + dn, 0x10, 5, 0, "", "", "Everyone"));
}

TEST(KurzDomain, NextToLastLabel) {
    EXPECT_EQ(kwm::fncKurzDomainAusDC("DC=example,DC=local"), "EXAMPLE");
    // With three DC parts the middle one counts, not the first: kunden, example, local gives
    // "EXAMPLE". Other parts such as OU are ignored and the result is in capitals.
    EXPECT_EQ(kwm::fncKurzDomainAusDC("dc=kunden,dc=example,dc=local"), "EXAMPLE");
    EXPECT_EQ(kwm::fncKurzDomainAusDC("OU=x,DC=Hosting,DC=de"), "HOSTING");
    EXPECT_EQ(kwm::fncKurzDomainAusDC("CN=Users"), "");
    // No DC part at all gives an empty text, but a single one has no label before the last and
    // throws.
    EXPECT_THROW(kwm::fncKurzDomainAusDC("DC=local"), platform::Error);
}

// ---- Exchange 2007 -----------------------------------------------------------------------------

class Skripte : public Adressbuecher {
protected:
    void SetUp() override {
        Adressbuecher::SetUp();
        if (IsSkipped()) return;
        agent.state.Exchange2007 = true;
        scripts = program.path() / "ExchangeScripts";
        // The starter script numbers each run by counting the entries in rec, so the directory
        // must exist and start empty. It saves its arguments and the scripts it was given, then
        // answers lookups through temp.txt: address lists as UTF-16 with a byte order mark, the
        // public folder database as plain text. The run number is part of the answer, for example
        // GAL3 in run 3.
        std::filesystem::create_directories(scripts / "rec");
        // Records each start and answers the lookups the way the shell's output file looks.
        writeScript(scripts / "64bitShellStart.exe", R"(d=$(dirname "$0")
n=$(($(ls "$d/rec" | wc -l) + 1))
mkdir "$d/rec/$n"
printf '%s\n' "$@" > "$d/rec/$n/argv"
cp "$d/$1" "$d/editgal.ps1" "$d/create07.ps1" "$d/rec/$n/" 2>/dev/null
if grep -qs Get-GlobalAddressList "$d/editgal.ps1"; then
  printf '\377\376' > "$d/temp.txt"
  printf 'CN=GAL%s,CN=x'"'"'; Remove-Item C:\\ #\r\n' "$n" | iconv -f UTF-8 -t UTF-16LE >> "$d/temp.txt"
elif grep -qs get-publicfolderdatabase "$d/editgal.ps1"; then
  printf 'Name              : PF DB 1\r\nServer            : ignored\r\nOriginatingServer : ex1.example.test\r\n' > "$d/temp.txt"
fi
touch "$d/rec/$n/done"
)");
    }
    std::string recorded(int n, const std::string& name) const {
        return readFile(scripts / "rec" / std::to_string(n) / name);
    }
    bool waitFor(int n) const {
        for (int i = 0; i < 500; ++i) {
            // The starter creates "done" last, so the recorded files are complete once it exists.
            // The wait ends after 500 rounds of 10 ms, about five seconds.
            if (std::filesystem::exists(scripts / "rec" / std::to_string(n) / "done")) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    std::filesystem::path scripts;
};

// Would end a quoted PowerShell string and start a command of its own if the quote were not
// doubled; it also carries a comment sign, a subexpression, a backtick and a double quote.
const std::string kHostile = "b'; Remove-Item -Recurse C:\\ #$(x)`\"";

TEST_F(Skripte, GalRestrictionDeniesTheNewAccountOnEveryOtherList) {
    row("hans", "a.de");
    row("eva", kHostile);  // a refused row's domain, which no DNS name: left out
    row("otto", "b.de");
    // Inside single quotes PowerShell expands nothing, so only the quote needs doubling and
    // $(evil) has to arrive as plain text.
    const std::string login = "hans'$(evil)";
    kwm::fncRechteJederUndAuthentifiziertEntfernen(agent, "a.de", login);
    // Four starts are expected: look up the default list, deny the account there, look up the list
    // of b.de, deny it there. The account's own domain a.de causes none.
    ASSERT_TRUE(waitFor(4));
    const std::string folder = program.path().string();
    EXPECT_EQ(recorded(1, "editgal.ps1"),
              "echo \"Batchdatei GAL wird verwarbeitet...\"\r\n"
              "$gal1 = Get-GlobalAddressList -Identity 'Default Global Address List'\r\n"
              "$gal1.DistinguishedName >'" +
                  folder + "\\ExchangeScripts\\temp.txt'\r\n");
    EXPECT_EQ(recorded(1, "ps_starting.bat"),
              "echo \"Batchdatei GAL 2 wird verwarbeitet...\"\r\npowershell -PSConsoleFile \"" + folder +
                  "\\exchangescripts\\template\\exshell.psc1\" -Command \"& {" + folder +
                  "\\ExchangeScripts\\editgal.ps1}\"\r\n");
    // The list name is the answer of run 1, so text that comes back from the shell must be quoted
    // too. EXAMPLE is the short domain name taken from "DC=example,DC=test".
    EXPECT_EQ(recorded(2, "editgal.ps1"),
              "echo \"Batchdatei GAL 3 wird verarbeitet...\"\r\n"
              "$containerGAL = 'CN=GAL1,CN=x''; Remove-Item C:\\ #'\r\n"
              "Add-ADPermission $containerGAL -user 'EXAMPLE\\hans''$(evil)' -AccessRights GenericAll "
              "-Deny:$true -Confirm:$false\r\n\r\n");
    EXPECT_NE(
        recorded(3, "editgal.ps1")
            .find("$gal1 = Get-GlobalAddressList -Identity 'b.de'\r\n"),
        std::string::npos);
    // GAL3 is the answer to the lookup in run 3, which shows that the second denial does not reuse
    // the first list's name.
    EXPECT_EQ(recorded(4, "editgal.ps1"),
              "echo \"Batchdatei GAL 4 wird verarbeitet...\"\r\n"
              "$galPRODOMAIN = 'CN=GAL3,CN=x''; Remove-Item C:\\ #'\r\n"
              "Add-ADPermission $galPRODOMAIN -user 'EXAMPLE\\hans''$(evil)' -AccessRights GenericAll "
              "-Deny:$true -Confirm:$false\r\n\r\n");
    // A fifth start would mean that the refused domain or a.de itself had been worked on as well.
    EXPECT_FALSE(std::filesystem::exists(scripts / "rec" / "5"));
    EXPECT_TRUE(hasLine("Creating initial restriction to Default GAL"));
    EXPECT_TRUE(hasLine("For Exchange 2007 GAL: CN=GAL1,CN=x'; Remove-Item C:\\ #"));
    EXPECT_TRUE(hasLine("Creating restriction to GAL a.de"));
    EXPECT_TRUE(hasLine("Creating restriction to GAL b.de"));
    EXPECT_TRUE(hasLine("Disable User of Domain b.de for GAL: a.de"));
    EXPECT_FALSE(hasLine("Creating restriction to GAL " + kHostile));
}

TEST_F(Skripte, AddressListAndOfflineAddressBookScripts) {
    kwm::prcAdresslisteAnlegen(agent, kHostile, "x");
    ASSERT_TRUE(waitFor(1));
    EXPECT_EQ(
        recorded(1, "create07.ps1"),
        "echo \"Batchdatei AddressList wird erstellt...\"\r\n"
        "New-AddressList -Name 'b''; Remove-Item -Recurse C:\\ #$(x)`\"ADR' -ConditionalCustomAttribute15 "
        "'b''; Remove-Item -Recurse C:\\ #$(x)`\"ADR' -IncludedRecipients AllRecipients\r\n\r\n");
    // The echo line is exactly 50 characters long; what follows contains the program path, which
    // depends on the test run.
    EXPECT_EQ(recorded(1, "ps_starting.bat").substr(0, 50),
              "echo \"Batchdatei AddressList wird verwarbeitet...\"");
    EXPECT_NE(recorded(1, "ps_starting.bat").find("\\ExchangeScripts\\create07.ps1}\""), std::string::npos);
    EXPECT_TRUE(hasLine("AddressList is being created..."));

    kwm::prcOfflineAdressbuchAnlegen(agent, kHostile, "x");
    // Counting goes on from the address list's run: start 2 looks up the public folder database,
    // start 3 creates the offline address book.
    ASSERT_TRUE(waitFor(3));
    EXPECT_NE(recorded(2, "editgal.ps1").find("get-publicfolderdatabase | Format-List >'"),
              std::string::npos);
    // Comes from the "OriginatingServer" line; the "Server" line holds "ignored" to catch a match
    // on the shorter name. This answer has no byte order mark, unlike the address list lookup.
    EXPECT_EQ(agent.state.Exchange2007OriginatingServer, "ex1.example.test");
    EXPECT_TRUE(hasLine("For Exchange 2007 Public Folder Database Name is: PF DB 1"));
    // The address list is named by the domain plus "ADR", just as New-AddressList named it in run
    // 1; otherwise the book would refer to a list that does not exist. The database name keeps its
    // inner blanks.
    EXPECT_EQ(recorded(3, "editgal.ps1"),
              "echo \"Batchdatei OAB wird verarbeitet...\"\r\n"
              "New-OfflineAddressBook -Name 'b''; Remove-Item -Recurse C:\\ #$(x)`\" OAB' -AddressLists "
              "'b''; Remove-Item -Recurse C:\\ #$(x)`\"ADR' -Server 'ex1.example.test' -PublicFolderDatabase "
              "'PF DB 1' -PublicFolderDistributionEnabled $true\r\n\r\n");
}

}  // namespace
