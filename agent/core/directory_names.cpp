#include "agent/core/directory_names.h"

#include "platform/text/cp1252.h"

namespace kwm {

std::string fncDNzuDomainName(std::string dn) {
    dn = platform::text::lower(dn);
    auto eq = dn.find('=');
    std::string rest = eq == std::string::npos ? dn : dn.substr(eq + 1);
    std::string name;
    while ((eq = rest.find('=')) != std::string::npos) {
        // The text up to this "=" ends with ",dc=".
        std::string part = rest.substr(0, eq + 1);
        part.resize(part.size() >= 4 ? part.size() - 4 : 0);
        name += part + ".";
        rest.erase(0, eq + 1);
    }
    return name + rest;
}

}  // namespace kwm
