// Text functions over directory distinguished names and the domain names they are made from.
#pragma once
#include <string>
#include <string_view>

namespace kwm {

/// "DC=Example,DC=Com" -> "example.com": the lower-cased values of the components joined by dots.
std::string fncDNzuDomainName(std::string dn);

/// Whether `name` (UTF-8) is a DNS name: labels separated by single dots, each 1 to 63 characters
/// of letters (the non-ASCII letters of internationalised names included), digits, '-' and '_',
/// none starting or ending with '-'. Blanks, other punctuation, control characters, an empty
/// label (a leading, trailing or doubled dot) and invalid UTF-8 make it none.
bool fncIstDnsName(std::string_view name);

}  // namespace kwm
