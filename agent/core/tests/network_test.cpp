/*
 * Feeds rows of the `ipconfig` table to prcNetzwerkUndErsteDomain and checks what the call leaves
 * behind: the row's Status, the address on a network interface, the row added to `User`, the
 * dialogs and the console text. Rows that may really be applied are tried only in a private
 * network namespace, which needs root. The domain tests use the address "bad" instead, so they run
 * on any account. Each test starts from empty tables on a database connection that was opened
 * before the namespace changes.
 */
#include "agent/core/network.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdio>

#include "agent/core/schema.h"
#include "tests/agent/agent_fixture.h"

using namespace kwm;

namespace {

// Returns what the command prints to standard output, gathered in pieces of at most 511
// characters. A popen that fails gives an empty string, and the exit status is dropped, so callers
// can judge by the text alone.
std::string shell(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[512];
        while (fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    return out;
}

class Network : public ravelin::test::AgentTest {
protected:
    void SetUp() override {
        AgentTest::SetUp();
        // A skip raised in the base SetUp ends just that function, so the flag has to be looked at
        // again before the database is used here.
        if (IsSkipped()) return;
        agent.state.varTOPLEVEL = "example.test";
        connectAgent();
        // statuses() and firstDomainRows() are compared as whole texts, so rows left by anything
        // earlier would break the expectations.
        db->sql("DELETE FROM `ipconfig`; DELETE FROM `User`;");
    }
    void TearDown() override {
        // home stays -1 when privateNetwork() was not called or stopped before opening it.
        // Otherwise the thread goes back to its first namespace, because the next test runs on the
        // same thread and would find itself in the private one.
        if (home >= 0) {
            setns(home, CLONE_NEWNET);
            close(home);
        }
    }
    void addRow(const std::string& ip, const std::string& mask, const std::string& gateway,
                const std::string& domain, int status = 1, const std::string& dns = "10.9.9.9") {
        db->sql("INSERT INTO `ipconfig` (Status, IPAdresse, Subnetzmaske, Standardgateway, DNSServer, "
                "NameErsteDomain) VALUES (" + std::to_string(status) + ",'" + ip + "','" + mask + "'," +
                gateway + ",'" + dns + "','" + domain + "')");
    }
    std::string statuses() { return db->sql("SELECT CONCAT(IPAdresse,':',Status) FROM `ipconfig`"); }
    // The brackets make leading blanks of the domain visible. In "[first.test]Adminlocalhost" the
    // login name is "Admin", Angelegt adds no characters and the server is "localhost".
    std::string firstDomainRows() {
        return db->sql("SELECT CONCAT('[',DomainInExchange,']',KontoAnmeldeName,Angelegt,Server) FROM `User`");
    }
    /// Moves this thread into a network namespace of its own with one veth pair (root only); the
    /// database connections made before stay where they are.
    bool privateNetwork() {
        if (geteuid() != 0) return false;
        // Has to be opened before unshare, since afterwards the same path would lead to the new
        // namespace and there would be no way back.
        home = open("/proc/self/ns/net", O_RDONLY);
        if (home < 0 || unshare(CLONE_NEWNET) != 0) return false;
        // The commands act on the new namespace because child processes inherit it from the
        // calling thread. Both ends are set up, as a veth end has no carrier while its peer is
        // down.
        shell("ip link set lo up; ip link add kwm0 type veth peer name kwm1; ip link set kwm0 up; "
              "ip link set kwm1 up");
        return true;
    }
    int home = -1;
};

TEST_F(Network, AppliesTheFirstRowAndEntersTheFirstDomain) {
    if (!privateNetwork()) GTEST_SKIP() << "needs root for a network namespace of its own";
    addRow("10.20.30.40", "255.255.255.0", "'10.20.30.1'", "first.test");
    addRow("10.20.31.40", "255.255.255.0", "'10.20.31.1'", "");
    // One call handles one waiting row, so the second row must keep its 1 even though its address
    // is valid as well.
    prcNetzwerkUndErsteDomain(agent);
    EXPECT_EQ(statuses(), "10.20.30.40:0\n10.20.31.40:1\n") << "only the first row, the next start takes the second";
    EXPECT_NE(shell("ip -4 -o addr show dev kwm0").find("10.20.30.40/24"), std::string::npos);
    EXPECT_NE(shell("ip -4 route show default dev kwm1").find("via 10.20.30.1"), std::string::npos);
    EXPECT_EQ(firstDomainRows(), "[first.test]Adminlocalhost\n");
    EXPECT_TRUE(dialogs.asked().empty());
    EXPECT_TRUE(consoleHas("Pr\u00fcfe 'IPConfig' Tabelle..."));
}

TEST_F(Network, AddressesNoHostCanTakeAreRefusedBeforeAnythingChanges) {
    // In a namespace of its own where root can have one, so a value let through by mistake
    // changes nothing of the machine.
    const bool isolated = privateNetwork();
    struct Case {
        const char *ip, *mask, *gateway;
    } cases[] = {
        {"999.1.1.1", "255.255.255.0", "'10.0.0.1'"},
        {"10.1.1.1", "255.0.255.0", "'10.0.0.1'"},
        {"10.1.1.1", "255.255.255.0", "'1.1.1.1;x'"},
        {"", "255.255.255.0", "''"},
        {"10.50.0.0", "255.255.255.0", "'10.50.0.1'"},    // network address of its mask
        {"10.50.0.255", "255.255.255.0", "'10.50.0.1'"},  // broadcast address of its mask
        {"10.50.3.255", "255.255.252.0", "'10.50.0.1'"},
        {"0.0.0.0", "255.255.255.0", "''"},
        {"0.1.2.3", "255.0.0.0", "''"},
        {"127.0.0.2", "255.0.0.0", "''"},
        {"224.0.0.5", "255.255.255.0", "''"},
        {"239.255.1.1", "255.255.0.0", "''"},
        {"240.0.0.1", "255.255.255.0", "''"},
        {"255.255.255.255", "255.255.255.255", "''"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.ip) + " " + c.mask + " " + c.gateway);
        // A refused row keeps Status 1 and would be taken again by the next call, so each case
        // removes it first. The dialog record is cleared for the same reason: exactly one prompt
        // has to belong to this case.
        db->sql("DELETE FROM `ipconfig`");
        dialogs.clearAsked();
        addRow(c.ip, c.mask, c.gateway, "");
        prcNetzwerkUndErsteDomain(agent);
        EXPECT_EQ(statuses(), std::string(c.ip) + ":1\n");
        ASSERT_EQ(dialogs.asked().size(), 1u);
        EXPECT_EQ(dialogs.asked()[0].prompt,
                  "Netzadressen konnten nicht ge\u00e4ndert werden, sind die Daten korrekt gewesen?\r\rNet "
                  "addresses couldn't be changed, were the given addresses correct?");
        // kwm0 exists just in the private namespace. An address let through by one case would also
        // show up in the cases after it.
        if (isolated) {
            EXPECT_EQ(shell("ip -4 -o addr show dev kwm0"), "");
        }
    }
}

// The DNS column holds plain words, nothing, or an impossible address here, and none of that may
// stop the address from being set or raise a dialog. The gateway is empty in each case, which must
// not be an obstacle either.
TEST_F(Network, HostAddressesAreTakenWhateverTheDnsValue) {
    if (!privateNetwork()) GTEST_SKIP() << "needs root for a network namespace of its own";
    struct Case {
        const char *ip, *mask, *dns, *shown;
    } cases[] = {
        {"10.50.0.1", "255.255.255.0", "kein-dns", "10.50.0.1/24"},
        {"10.50.0.254", "255.255.255.0", "", "10.50.0.254/24"},
        {"10.50.0.0", "255.255.255.254", "999.9.9.9", "10.50.0.0/31"},  // no network address in a /31
        {"10.50.0.7", "255.255.255.255", "10.9.9.9", "10.50.0.7/32"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ip);
        db->sql("DELETE FROM `ipconfig`");
        dialogs.clearAsked();
        addRow(c.ip, c.mask, "''", "", 1, c.dns);
        prcNetzwerkUndErsteDomain(agent);
        EXPECT_EQ(statuses(), std::string(c.ip) + ":0\n");
        EXPECT_TRUE(dialogs.asked().empty());
        // `ip -o` prints the interface name and further fields on the same line, so the address is
        // searched for within it.
        EXPECT_NE(shell("ip -4 -o addr show dev kwm0").find(c.shown), std::string::npos);
    }
}

// The address "bad" is refused, so the machine's network stays as it is and no root is needed,
// while the domain part of the row is still worked on. This shows that the two halves do not
// depend on each other.
TEST_F(Network, FirstDomainNameRules) {
    addRow("bad", "255.255.255.0", "''", "   ");
    prcNetzwerkUndErsteDomain(agent);
    EXPECT_EQ(firstDomainRows(), "") << "blanks only add no row";

    db->sql("DELETE FROM `ipconfig`");
    addRow("bad", "255.255.255.0", "''", "  lead.test");
    prcNetzwerkUndErsteDomain(agent);
    EXPECT_EQ(firstDomainRows(), "[  lead.test]Adminlocalhost\n") << "the name is stored untrimmed";

    dialogs.clearAsked();
    prcNetzwerkUndErsteDomain(agent);  // the row waits still; "Admin" is taken now
    // The first dialog is about the refused address, the second about the domain, whose login name
    // is already in `User` from the call before.
    ASSERT_EQ(dialogs.asked().size(), 2u);
    EXPECT_EQ(dialogs.asked()[1].prompt,
              "Erste Domain nicht gespeichert, Domain war ggf. schon vorhanden\rFirst Domain not saved, maybe "
              "Domain was already in use");
}

// With a provider server address set, the call returns before it looks at the table. The row would
// otherwise raise the address dialog and print the console line that names the table.
TEST_F(Network, ProviderServerIsSkipped) {
    agent.settings.providerServerAddress = "10.0.0.5";
    addRow("bad", "255.255.255.0", "''", "first.test");
    prcNetzwerkUndErsteDomain(agent);
    EXPECT_TRUE(dialogs.asked().empty());
    EXPECT_FALSE(consoleHas("IPConfig"));
}

}  // namespace
