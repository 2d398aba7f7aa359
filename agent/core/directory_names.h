// Text functions over directory distinguished names.
#pragma once
#include <string>

namespace kwm {

/// "DC=Example,DC=Com" -> "example.com": the lower-cased values of the components joined by dots.
std::string fncDNzuDomainName(std::string dn);

}  // namespace kwm
