#include "platform/exchange/server_state.h"

#include "platform/directory/directory.h"

namespace platform::exchange {

std::vector<std::string> serverDistinguishedNames() {
    namespace dir = platform::directory;
    const std::string configuration = dir::GetObject("LDAP://RootDSE").Get("configurationNamingContext");
    const auto rows = dir::Query("<LDAP://CN=Microsoft Exchange,CN=Services," + configuration +
                                 ">;(objectClass=msExchExchangeServer);distinguishedName;subtree");
    std::vector<std::string> dns;
    for (std::size_t i = 0; i < rows.rows.size(); ++i) dns.push_back(rows.value(i, "distinguishedName"));
    return dns;
}

}  // namespace platform::exchange
