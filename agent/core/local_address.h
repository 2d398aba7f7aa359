// The first IPv4 address of this machine, as its resolver lists it for the host name.
#pragma once
#include <array>
#include <string>

namespace kwm {

/// Dotted address of the host name's first IPv4 address, or "" on any failure.
std::string GetLocalIP();

/// The same look-up for a given host name.
std::string firstIPv4Of(const std::string& hostName);

/// Four address bytes in network order as "a.b.c.d" without leading zeros.
std::string dottedIPv4(const std::array<unsigned char, 4>& bytes);

}  // namespace kwm
