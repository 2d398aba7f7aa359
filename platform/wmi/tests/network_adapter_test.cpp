// The network part runs in a network namespace of each test's own, with veth pairs in it, so
// the machine's own interfaces are never seen or touched.
#include "platform/wmi/wmi.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {
using namespace platform::wmi;
using Strings = std::vector<std::string>;

TEST(IPv4Text, ParsesDottedAddressesOnly) {
    struct Case {
        const char* text;
        std::optional<std::uint32_t> value;
    } cases[] = {
        {"10.1.2.3", 0x0A010203},   {"255.255.255.255", 0xFFFFFFFF}, {"0.0.0.0", 0},
        {"192.168.001.010", 0xC0A8010A}, {"256.1.1.1", {}},          {"1.2.3", {}},
        {"1.2.3.4.5", {}},          {"1.2.3.", {}},                  {".1.2.3", {}},
        {"1..2.3", {}},             {"", {}},                        {" 1.2.3.4", {}},
        {"1.2.3.4 ", {}},           {"1.2.3.0004", {}},              {"0x1.2.3.4", {}},
        {"-1.2.3.4", {}},           {"1.2.3.4/24", {}},              {"a.b.c.d", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(parseIPv4(c.text), c.value) << '"' << c.text << '"';
}

TEST(IPv4Text, AcceptsContiguousMasksOnly) {
    struct Case {
        const char* text;
        std::optional<int> prefix;
    } cases[] = {
        {"255.255.255.0", 24}, {"255.255.255.255", 32}, {"128.0.0.0", 1}, {"255.255.240.0", 20},
        {"255.255.255.254", 31}, {"0.0.0.0", {}}, {"255.0.255.0", {}}, {"255.255.255.1", {}},
        {"0.255.255.255", {}}, {"255.255.256.0", {}}, {"24", {}}, {"", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(subnetMaskPrefix(c.text), c.prefix) << '"' << c.text << '"';
    }
}

// Runs a program of the test (ip) and returns its standard output; fails the test on exit != 0.
std::string run(Strings args) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int err = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    std::string text;
    char buf[4096];
    ssize_t n;
    while (err == 0 && (n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, n);
    close(out[0]);
    int status = 0;
    if (err == 0) waitpid(pid, &status, 0);
    EXPECT_TRUE(err == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "failed: " << args[0] << ' ' << args[1] << ' ' << args[2];
    return text;
}

class NetworkNamespace : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root for a network namespace of its own";
        if (unshare(CLONE_NEWNET) != 0) {
            GTEST_SKIP() << "cannot enter a new network namespace: " << std::strerror(errno);
        }
        // kwm0/kwm1 up (one pair, both ends here), kwm2/kwm3 down, lo up: only kwm0, kwm1 count.
        run({"ip", "link", "set", "lo", "up"});
        run({"ip", "link", "add", "kwm0", "type", "veth", "peer", "name", "kwm1"});
        run({"ip", "link", "add", "kwm2", "type", "veth", "peer", "name", "kwm3"});
        run({"ip", "link", "set", "kwm0", "up"});
        run({"ip", "link", "set", "kwm1", "up"});
    }
    static NetworkAdapterConfiguration adapter(const std::string& name) {
        for (const auto& a : ipEnabledAdapters()) {
            if (a.name == name) return a;
        }
        ADD_FAILURE() << name << " is not listed";
        return {};
    }
    // "10.1.2.3/24 brd 10.1.2.255" per address, in the kernel's order.
    static Strings addresses(const std::string& dev) {
        Strings out;
        std::string text = run({"ip", "-4", "-o", "addr", "show", "dev", dev});
        for (std::size_t pos = 0; (pos = text.find(" inet ", pos)) != std::string::npos;) {
            pos += 6;
            std::size_t end = text.find(" scope", pos);
            out.push_back(text.substr(pos, end - pos));
        }
        return out;
    }
    // "via 10.1.2.1 metric 1" per default route of dev.
    static Strings gateways(const std::string& dev) {
        Strings out;
        std::string text = run({"ip", "-4", "route", "show", "default", "dev", dev});
        for (std::size_t pos = 0; pos < text.size();) {
            std::size_t end = text.find('\n', pos);
            std::string line = text.substr(pos, end - pos);
            std::size_t via = line.find("via ");
            std::size_t metric = line.find(" metric ");
            std::size_t cut = line.find(' ', metric + 8);
            if (via != std::string::npos) {
                out.push_back(line.substr(via, line.find(' ', via + 4) - via) +
                              (metric == std::string::npos
                                   ? std::string(" metric 0")
                                   : line.substr(metric, cut == std::string::npos
                                                             ? std::string::npos
                                                             : cut - metric)));
            }
            if (end == std::string::npos) break;
            pos = end + 1;
        }
        return out;
    }
};

TEST_F(NetworkNamespace, ListsTheAdaptersThatAreUpExceptLoopbackAndPorts) {
    run({"ip", "link", "add", "kwmbr", "type", "bridge"});
    run({"ip", "link", "set", "kwm3", "master", "kwmbr"});
    run({"ip", "link", "set", "kwm3", "up"});
    Strings names;
    int last = 0;
    for (const auto& a : ipEnabledAdapters()) {
        EXPECT_GT(a.index, last);
        last = a.index;
        names.push_back(a.name);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (Strings{"kwm0", "kwm1"}));
}

TEST_F(NetworkNamespace, EnableStaticLeavesOnlyTheNewAddresses) {
    struct Case {
        Strings before;
        Strings addresses, masks;
        Strings after;
    } cases[] = {
        {{"192.0.2.10/24", "198.51.100.7/24"}, {"10.1.2.3"}, {"255.255.255.0"},
         {"10.1.2.3/24 brd 10.1.2.255"}},
        // the old primary of the same subnet goes, the new address must stay
        {{"10.1.2.3/24"}, {"10.1.2.9"}, {"255.255.255.0"}, {"10.1.2.9/24 brd 10.1.2.255"}},
        {{"10.1.2.3/16"}, {"10.1.2.3"}, {"255.255.255.0"}, {"10.1.2.3/24 brd 10.1.2.255"}},
        {{"10.1.2.3/24"}, {"10.1.2.3"}, {"255.255.255.0"}, {"10.1.2.3/24"}},
        {{}, {"10.1.2.3", "172.16.0.1"}, {"255.255.255.0", "255.255.255.255"},
         {"10.1.2.3/24 brd 10.1.2.255", "172.16.0.1/32"}},
    };
    for (const auto& c : cases) {
        run({"ip", "addr", "flush", "dev", "kwm0"});
        for (const auto& a : c.before) run({"ip", "addr", "add", a, "dev", "kwm0"});
        EXPECT_EQ(enableStatic(adapter("kwm0"), c.addresses, c.masks), Success);
        EXPECT_EQ(addresses("kwm0"), c.after) << c.addresses[0];
    }
    EXPECT_TRUE(addresses("kwm1").empty());
}

TEST_F(NetworkNamespace, EnableStaticRefusesBadValuesBeforeChangingAnything) {
    run({"ip", "addr", "add", "192.0.2.10/24", "dev", "kwm0"});
    const Strings before = addresses("kwm0");
    struct Case {
        Strings addresses, masks;
        std::uint32_t code;
    } cases[] = {
        {{"10.1.2.300"}, {"255.255.255.0"}, InvalidIPAddress},
        {{"10.1.2"}, {"255.255.255.0"}, InvalidIPAddress},
        {{""}, {"255.255.255.0"}, InvalidIPAddress},
        {{"127.0.0.2"}, {"255.0.0.0"}, InvalidIPAddress},
        {{"224.0.0.5"}, {"255.255.255.0"}, InvalidIPAddress},
        {{"0.1.2.3"}, {"255.255.255.0"}, InvalidIPAddress},
        {{"10.1.2.0"}, {"255.255.255.0"}, InvalidIPAddress},    // the subnet itself
        {{"10.1.2.255"}, {"255.255.255.0"}, InvalidIPAddress},  // its broadcast
        {{"10.1.2.3"}, {"255.0.255.0"}, InvalidSubnetMask},
        {{"10.1.2.3"}, {"0.0.0.0"}, InvalidSubnetMask},
        {{"10.1.2.3"}, {""}, InvalidSubnetMask},
        {{"10.1.2.3", "10.9.9.9"}, {"255.255.255.0", "255.255.0.255"}, InvalidSubnetMask},
        {{"10.1.2.3"}, {}, InvalidInputParameter},
        {{}, {}, InvalidInputParameter},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(enableStatic(adapter("kwm0"), c.addresses, c.masks), c.code)
            << (c.addresses.empty() ? "" : c.addresses[0]);
    }
    EXPECT_EQ(addresses("kwm0"), before);
}

TEST_F(NetworkNamespace, SetGatewaysReplacesTheAdaptersDefaultRoutesOnly) {
    ASSERT_EQ(enableStatic(adapter("kwm0"), {"10.1.2.3"}, {"255.255.255.0"}), Success);
    run({"ip", "addr", "add", "10.7.0.2/24", "dev", "kwm1"});
    run({"ip", "route", "add", "default", "via", "10.7.0.1", "dev", "kwm1", "metric", "5"});
    run({"ip", "route", "add", "default", "via", "10.1.2.200", "dev", "kwm0", "metric", "7"});

    EXPECT_EQ(setGateways(adapter("kwm0"), {"10.1.2.1"}, {1}), Success);
    EXPECT_EQ(gateways("kwm0"), (Strings{"via 10.1.2.1 metric 1"}));
    EXPECT_EQ(setGateways(adapter("kwm0"), {"10.1.2.254", "10.1.2.253"}, {}), Success);
    EXPECT_EQ(gateways("kwm0"),
              (Strings{"via 10.1.2.254 metric 1", "via 10.1.2.253 metric 1"}));
    EXPECT_EQ(setGateways(adapter("kwm0"), {"10.1.2.3"}, {1}), Success);  // own address clears
    EXPECT_EQ(gateways("kwm0"), Strings{});
    EXPECT_EQ(gateways("kwm1"), (Strings{"via 10.7.0.1 metric 5"}));
}

TEST_F(NetworkNamespace, SetGatewaysRefusesBadValuesBeforeChangingAnything) {
    ASSERT_EQ(enableStatic(adapter("kwm0"), {"10.1.2.3"}, {"255.255.255.0"}), Success);
    ASSERT_EQ(setGateways(adapter("kwm0"), {"10.1.2.1"}, {1}), Success);
    struct Case {
        Strings gateways;
        std::vector<std::uint16_t> metrics;
        std::uint32_t code;
    } cases[] = {
        {{""}, {1}, InvalidGatewayIPAddress},
        {{"10.1.2.x"}, {1}, InvalidGatewayIPAddress},
        {{"10.9.9.1"}, {1}, InvalidGatewayIPAddress},  // not reachable from the adapter
        {{"10.1.2.254", "255.255.255.255"}, {1, 1}, InvalidGatewayIPAddress},
        {{"10.1.2.4", "10.1.2.5", "10.1.2.6", "10.1.2.7", "10.1.2.8", "10.1.2.9"},
         {},
         MoreThanFiveGateways},
        {{"10.1.2.254"}, {1, 2}, InvalidInputParameter},
        {{}, {}, InvalidInputParameter},
        {{"10.1.2.254"}, {0}, ParameterOutOfBounds},
        {{"10.1.2.254"}, {10000}, ParameterOutOfBounds},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(setGateways(adapter("kwm0"), c.gateways, c.metrics), c.code)
            << (c.gateways.empty() ? "" : c.gateways[0]);
    }
    EXPECT_EQ(gateways("kwm0"), (Strings{"via 10.1.2.1 metric 1"}));
}

// What the agent's network step does: the same address and gateway on every adapter.
TEST_F(NetworkNamespace, EveryAdapterTakesTheSameAddressAndGateway) {
    for (const auto& a : ipEnabledAdapters()) {
        EXPECT_EQ(enableStatic(a, {"10.1.2.3"}, {"255.255.255.0"}), Success) << a.name;
        EXPECT_EQ(setGateways(a, {"10.1.2.1"}, {1}), Success) << a.name;
    }
    for (const char* dev : {"kwm0", "kwm1"}) {
        EXPECT_EQ(addresses(dev), (Strings{"10.1.2.3/24 brd 10.1.2.255"})) << dev;
        EXPECT_EQ(gateways(dev), (Strings{"via 10.1.2.1 metric 1"})) << dev;
    }
    EXPECT_TRUE(addresses("kwm2").empty());
}

TEST_F(NetworkNamespace, VanishedAdapterIsNotFound) {
    NetworkAdapterConfiguration gone = adapter("kwm1");
    run({"ip", "link", "del", "kwm0"});  // takes its peer kwm1 with it
    EXPECT_EQ(enableStatic(gone, {"10.1.2.3"}, {"255.255.255.0"}), NotFound);
    EXPECT_EQ(setGateways(gone, {"10.1.2.1"}, {1}), NotFound);
}

}  // namespace
