#include "agent/core/local_address.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace kwm {

std::string dottedIPv4(const std::array<unsigned char, 4>& b) {
    return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." +
           std::to_string(b[3]);
}

std::string firstIPv4Of(const std::string& hostName) {
    if (hostName.empty()) return {};
    // The host-by-name look-up keeps the resolver's order; getaddrinfo would re-sort the addresses.
    hostent entry{};
    hostent* found = nullptr;
    std::vector<char> buf(4096);
    int err = 0;
    while (::gethostbyname2_r(hostName.c_str(), AF_INET, &entry, buf.data(), buf.size(), &found, &err) ==
               ERANGE &&
           buf.size() < (1u << 20))
        buf.resize(buf.size() * 2);
    if (!found || found->h_addrtype != AF_INET || found->h_length != 4 || !found->h_addr_list ||
        !found->h_addr_list[0])
        return {};
    std::array<unsigned char, 4> bytes{};
    std::memcpy(bytes.data(), found->h_addr_list[0], 4);
    return dottedIPv4(bytes);
}

std::string GetLocalIP() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return firstIPv4Of(name);
}

}  // namespace kwm
