// The mail-server state: which mail servers the organisation has, as the directory's configuration
// partition lists them.
#pragma once
#include <string>
#include <vector>

namespace platform::exchange {

/// DNs of the mail servers (class msExchExchangeServer) below
/// "CN=Microsoft Exchange,CN=Services," of the configuration partition; empty when none is listed.
/// A directory that cannot be read is a platform::Error.
std::vector<std::string> serverDistinguishedNames();

}  // namespace platform::exchange
