// Win32_NetworkAdapterConfiguration over rtnetlink (libnl-route-3).
#include "platform/error/error.h"
#include "platform/wmi/wmi.h"

#include <arpa/inet.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netlink/errno.h>
#include <netlink/netlink.h>
#include <netlink/route/addr.h>
#include <netlink/route/link.h>
#include <netlink/route/route.h>
#include <netlink/route/rtnl.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <set>
#include <utility>

namespace platform::wmi {
namespace {

constexpr long kWbemGenericFailure = -2147217407;  // 0x80041001

struct SockFree { void operator()(nl_sock* s) const { nl_socket_free(s); } };
struct CacheFree { void operator()(nl_cache* c) const { nl_cache_free(c); } };
struct AddrFree { void operator()(nl_addr* a) const { nl_addr_put(a); } };
struct RtAddrFree { void operator()(rtnl_addr* a) const { rtnl_addr_put(a); } };
struct RouteFree { void operator()(rtnl_route* r) const { rtnl_route_put(r); } };
struct LinkFree { void operator()(rtnl_link* l) const { rtnl_link_put(l); } };
using Sock = std::unique_ptr<nl_sock, SockFree>;
using Cache = std::unique_ptr<nl_cache, CacheFree>;
using Addr = std::unique_ptr<nl_addr, AddrFree>;

// A failure of the query itself, which WMI raises as an error.
[[noreturn]] void queryFailed(int nlErr) {
    throw Error(kWbemGenericFailure, std::string("Generic failure: ") + nl_geterror(nlErr),
                "platform::wmi");
}

std::uint32_t returnValueOf(int nlErr) {
    switch (nlErr < 0 ? -nlErr : nlErr) {
    case NLE_PERM:
    case NLE_NOACCESS: return AccessDenied;
    case NLE_NOMEM: return OutOfMemory;
    case NLE_NODEV:
    case NLE_OBJ_NOTFOUND: return NotFound;
    default: return UnknownFailure;
    }
}

// nullptr when the socket cannot be had; callers decide how that reads.
Sock connectRoute(int& err) {
    Sock sk(nl_socket_alloc());
    if (!sk) {
        err = -NLE_NOMEM;
        return nullptr;
    }
    err = nl_connect(sk.get(), NETLINK_ROUTE);
    if (err < 0) return nullptr;
    return sk;
}

std::uint32_t toHost(const nl_addr* a) {
    std::uint32_t n = 0;
    if (nl_addr_get_len(a) == 4) std::memcpy(&n, nl_addr_get_binary_addr(a), 4);
    return ntohl(n);
}

Addr ipv4(std::uint32_t host, int prefix) {
    std::uint32_t n = htonl(host);
    Addr a(nl_addr_build(AF_INET, &n, 4));
    if (a) nl_addr_set_prefixlen(a.get(), prefix);
    return a;
}

std::uint32_t maskOf(int prefix) { return prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - prefix); }

// (address, prefix) pairs of one adapter.
using Assigned = std::set<std::pair<std::uint32_t, int>>;

int readAssigned(nl_sock* sk, int ifindex, Assigned& out) {
    nl_cache* raw = nullptr;
    int err = rtnl_addr_alloc_cache(sk, &raw);
    if (err < 0) return err;
    Cache cache(raw);
    out.clear();
    for (nl_object* o = nl_cache_get_first(raw); o; o = nl_cache_get_next(o)) {
        auto* a = reinterpret_cast<rtnl_addr*>(o);
        if (rtnl_addr_get_family(a) != AF_INET || rtnl_addr_get_ifindex(a) != ifindex) continue;
        if (const nl_addr* local = rtnl_addr_get_local(a)) {
            out.emplace(toHost(local), rtnl_addr_get_prefixlen(a));
        }
    }
    return 0;
}

int changeAddress(nl_sock* sk, int ifindex, std::uint32_t host, int prefix, bool add) {
    std::unique_ptr<rtnl_addr, RtAddrFree> a(rtnl_addr_alloc());
    Addr local = ipv4(host, prefix);
    if (!a || !local) return -NLE_NOMEM;
    rtnl_addr_set_ifindex(a.get(), ifindex);
    rtnl_addr_set_family(a.get(), AF_INET);
    int err = rtnl_addr_set_local(a.get(), local.get());
    if (err < 0) return err;
    rtnl_addr_set_prefixlen(a.get(), prefix);
    if (add && prefix <= 30) {
        Addr brd = ipv4(host | ~maskOf(prefix), 32);
        if (!brd) return -NLE_NOMEM;
        rtnl_addr_set_broadcast(a.get(), brd.get());
    }
    return add ? rtnl_addr_add(sk, a.get(), 0) : rtnl_addr_delete(sk, a.get(), 0);
}

// Usable as an interface address or a gateway: not "this network", loopback, multicast or
// reserved.
bool unicast(std::uint32_t host) {
    std::uint32_t first = host >> 24;
    return first != 0 && first != 127 && first < 224;
}

bool linkExists(nl_sock* sk, int ifindex, int& err) {
    rtnl_link* raw = nullptr;
    err = rtnl_link_get_kernel(sk, ifindex, nullptr, &raw);
    std::unique_ptr<rtnl_link, LinkFree> link(raw);
    return err == 0;
}

// (gateway, metric) of the adapter's IPv4 default routes in the main table.
using Gateways = std::set<std::pair<std::uint32_t, std::uint32_t>>;

struct GatewayDump {
    int ifindex;
    Gateways* out;
};

int collectGateway(nl_msg* msg, void* arg) {
    auto* dump = static_cast<GatewayDump*>(arg);
    rtnl_route* raw = nullptr;
    if (rtnl_route_parse(nlmsg_hdr(msg), &raw) < 0) return NL_SKIP;
    std::unique_ptr<rtnl_route, RouteFree> r(raw);
    const nl_addr* dst = rtnl_route_get_dst(r.get());
    if (rtnl_route_get_family(r.get()) != AF_INET || rtnl_route_get_table(r.get()) != RT_TABLE_MAIN ||
        (dst && nl_addr_get_prefixlen(dst) != 0) || rtnl_route_get_nnexthops(r.get()) != 1) {
        return NL_OK;
    }
    rtnl_nexthop* nh = rtnl_route_nexthop_n(r.get(), 0);
    const nl_addr* gw = rtnl_route_nh_get_gateway(nh);
    if (rtnl_route_nh_get_ifindex(nh) == dump->ifindex && gw) {
        dump->out->emplace(toHost(gw), rtnl_route_get_priority(r.get()));
    }
    return NL_OK;
}

// A plain dump, not a route cache: the cache keeps one route per destination and metric, and
// several gateways (or adapters) may share both.
int readGateways(nl_sock* sk, int ifindex, Gateways& out) {
    out.clear();
    GatewayDump dump{ifindex, &out};
    int err = nl_socket_modify_cb(sk, NL_CB_VALID, NL_CB_CUSTOM, collectGateway, &dump);
    if (err < 0) return err;
    if ((err = nl_rtgen_request(sk, RTM_GETROUTE, AF_INET, NLM_F_DUMP)) < 0) return err;
    err = nl_recvmsgs_default(sk);
    nl_socket_modify_cb(sk, NL_CB_VALID, NL_CB_DEFAULT, nullptr, nullptr);
    return err < 0 ? err : 0;
}

int changeDefaultRoute(nl_sock* sk, int ifindex, std::uint32_t gateway, std::uint32_t metric,
                       bool add) {
    std::unique_ptr<rtnl_route, RouteFree> r(rtnl_route_alloc());
    Addr dst = ipv4(0, 0);
    Addr gw = ipv4(gateway, 32);
    rtnl_nexthop* nh = rtnl_route_nh_alloc();
    if (!r || !dst || !gw || !nh) {
        if (nh) rtnl_route_nh_free(nh);
        return -NLE_NOMEM;
    }
    rtnl_route_set_family(r.get(), AF_INET);
    rtnl_route_set_table(r.get(), RT_TABLE_MAIN);
    int err = rtnl_route_set_dst(r.get(), dst.get());
    if (err < 0) {
        rtnl_route_nh_free(nh);
        return err;
    }
    rtnl_route_set_priority(r.get(), metric);
    rtnl_route_nh_set_ifindex(nh, ifindex);
    rtnl_route_nh_set_gateway(nh, gw.get());
    rtnl_route_add_nexthop(r.get(), nh);  // the route owns it now
    if (!add) {
        rtnl_route_set_protocol(r.get(), RTPROT_UNSPEC);  // whoever added it
        return rtnl_route_delete(sk, r.get(), 0);
    }
    rtnl_route_set_scope(r.get(), RT_SCOPE_UNIVERSE);
    rtnl_route_set_protocol(r.get(), RTPROT_STATIC);
    rtnl_route_set_type(r.get(), RTN_UNICAST);
    // Without NLM_F_EXCL, so that several adapters may each have a gateway of the same metric.
    return rtnl_route_add(sk, r.get(), 0);
}

}  // namespace

std::optional<std::uint32_t> parseIPv4(std::string_view text) {
    std::uint32_t value = 0;
    int parts = 0;
    std::size_t i = 0;
    while (true) {
        std::size_t digits = 0;
        std::uint32_t part = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 4) {
            part = part * 10 + static_cast<std::uint32_t>(text[i] - '0');
            ++i;
            ++digits;
        }
        if (digits == 0 || digits > 3 || part > 255) return std::nullopt;
        value = value << 8 | part;
        if (++parts == 4) break;
        if (i >= text.size() || text[i] != '.') return std::nullopt;
        ++i;
    }
    if (i != text.size()) return std::nullopt;
    return value;
}

std::optional<int> subnetMaskPrefix(std::string_view text) {
    auto mask = parseIPv4(text);
    if (!mask || *mask == 0) return std::nullopt;
    std::uint32_t hostBits = ~*mask;
    if ((hostBits & (hostBits + 1)) != 0) return std::nullopt;  // ones not contiguous
    return 32 - std::popcount(hostBits);
}

bool usableHostAddress(std::uint32_t address, int prefix) {
    if (!unicast(address)) return false;
    const std::uint32_t host = address & ~maskOf(prefix);
    return prefix > 30 || (host != 0 && host != ~maskOf(prefix));
}

std::vector<NetworkAdapterConfiguration> ipEnabledAdapters() {
    int err = 0;
    Sock sk = connectRoute(err);
    if (!sk) queryFailed(err);
    nl_cache* raw = nullptr;
    err = rtnl_link_alloc_cache(sk.get(), AF_UNSPEC, &raw);
    if (err < 0) queryFailed(err);
    Cache cache(raw);
    std::vector<NetworkAdapterConfiguration> out;
    for (nl_object* o = nl_cache_get_first(raw); o; o = nl_cache_get_next(o)) {
        auto* link = reinterpret_cast<rtnl_link*>(o);
        unsigned flags = rtnl_link_get_flags(link);
        if (!(flags & IFF_UP) || (flags & IFF_LOOPBACK) || rtnl_link_get_master(link) != 0) {
            continue;
        }
        const char* name = rtnl_link_get_name(link);
        out.push_back({rtnl_link_get_ifindex(link), name ? name : ""});
    }
    std::sort(out.begin(), out.end(),
              [](const auto& a, const auto& b) { return a.index < b.index; });
    return out;
}

std::uint32_t enableStatic(const NetworkAdapterConfiguration& adapter,
                           const std::vector<std::string>& addresses,
                           const std::vector<std::string>& masks) {
    if (addresses.empty() || addresses.size() != masks.size()) return InvalidInputParameter;
    Assigned wanted;
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        auto address = parseIPv4(addresses[i]);
        if (!address || !unicast(*address)) return InvalidIPAddress;
        auto prefix = subnetMaskPrefix(masks[i]);
        if (!prefix) return InvalidSubnetMask;
        if (!usableHostAddress(*address, *prefix)) return InvalidIPAddress;
        wanted.emplace(*address, *prefix);
    }

    int err = 0;
    Sock sk = connectRoute(err);
    if (!sk) return returnValueOf(err);
    if (!linkExists(sk.get(), adapter.index, err)) return returnValueOf(err);
    Assigned current;
    if ((err = readAssigned(sk.get(), adapter.index, current)) < 0) return returnValueOf(err);

    // New addresses first, so the adapter is never without one; undo them if one is refused.
    Assigned added;
    for (const auto& [address, prefix] : wanted) {
        if (current.count({address, prefix})) continue;
        if ((err = changeAddress(sk.get(), adapter.index, address, prefix, true)) < 0) {
            for (const auto& [a, p] : added) changeAddress(sk.get(), adapter.index, a, p, false);
            return returnValueOf(err);
        }
        added.emplace(address, prefix);
    }
    for (const auto& [address, prefix] : current) {
        if (wanted.count({address, prefix})) continue;
        err = changeAddress(sk.get(), adapter.index, address, prefix, false);
        if (err < 0 && err != -NLE_NOADDR && err != -NLE_OBJ_NOTFOUND) return returnValueOf(err);
    }
    // Removing a subnet's primary address also removes its secondaries unless the interface
    // promotes them, which takes new addresses of the same subnet with it: put those back.
    if ((err = readAssigned(sk.get(), adapter.index, current)) < 0) return returnValueOf(err);
    for (const auto& [address, prefix] : wanted) {
        if (current.count({address, prefix})) continue;
        if ((err = changeAddress(sk.get(), adapter.index, address, prefix, true)) < 0) {
            return returnValueOf(err);
        }
    }
    return Success;
}

std::uint32_t setGateways(const NetworkAdapterConfiguration& adapter,
                          const std::vector<std::string>& gateways,
                          const std::vector<std::uint16_t>& metrics) {
    if (gateways.empty()) return InvalidInputParameter;
    if (gateways.size() > 5) return MoreThanFiveGateways;
    if (!metrics.empty() && metrics.size() != gateways.size()) return InvalidInputParameter;
    std::vector<std::uint32_t> parsed;
    for (std::size_t i = 0; i < gateways.size(); ++i) {
        auto gateway = parseIPv4(gateways[i]);
        if (!gateway || !unicast(*gateway)) return InvalidGatewayIPAddress;
        if (!metrics.empty() && (metrics[i] < 1 || metrics[i] > 9999)) return ParameterOutOfBounds;
        parsed.push_back(*gateway);
    }

    int err = 0;
    Sock sk = connectRoute(err);
    if (!sk) return returnValueOf(err);
    if (!linkExists(sk.get(), adapter.index, err)) return returnValueOf(err);
    Assigned own;
    if ((err = readAssigned(sk.get(), adapter.index, own)) < 0) return returnValueOf(err);
    Gateways wanted;
    for (std::size_t i = 0; i < parsed.size(); ++i) {
        std::uint32_t gateway = parsed[i];
        bool isOwn = false, onLink = false;
        for (const auto& [address, prefix] : own) {
            isOwn = isOwn || address == gateway;
            onLink = onLink || (address & maskOf(prefix)) == (gateway & maskOf(prefix));
        }
        if (isOwn) continue;  // the documented way to clear the gateways
        if (!onLink) return InvalidGatewayIPAddress;
        wanted.emplace(gateway, metrics.empty() ? 1u : metrics[i]);
    }

    Gateways current;
    if ((err = readGateways(sk.get(), adapter.index, current)) < 0) return returnValueOf(err);
    Gateways added;
    for (const auto& [gateway, metric] : wanted) {
        if (current.count({gateway, metric})) continue;
        if ((err = changeDefaultRoute(sk.get(), adapter.index, gateway, metric, true)) < 0) {
            for (const auto& [g, m] : added) changeDefaultRoute(sk.get(), adapter.index, g, m, false);
            return returnValueOf(err);
        }
        added.emplace(gateway, metric);
    }
    for (const auto& [gateway, metric] : current) {
        if (wanted.count({gateway, metric})) continue;
        err = changeDefaultRoute(sk.get(), adapter.index, gateway, metric, false);
        if (err < 0 && err != -NLE_OBJ_NOTFOUND) return returnValueOf(err);
    }
    return Success;
}

}  // namespace platform::wmi
