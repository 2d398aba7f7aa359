// A public folder at the top of the mail server's public-folder tree, saved to its web store.
#pragma once
#include <string>

#include "agent/core/agent.h"
#include "platform/webstore/webstore.h"

namespace kwm {

/// Creates the folder "http://<host>/public/\<strOrdnerName>" with host, in this order, the
/// configured server address, this machine's address and "localhost" (on a demonstration machine
/// "localhost" only). A non-empty strHauptOrdnerName puts the folder below that folder. False when
/// the last attempt failed (for example because the folder exists), True otherwise.
bool fncOeffentlichenOrdnerErstellen(Agent& agent, const std::string& strOrdnerName,
                                     const std::string& strHauptOrdnerName);

/// This machine's address as the public-folder steps use it (agent.localAddress, else GetLocalIP).
std::string lokaleAdresse(Agent& agent);

/// The web store identity: the administrator's name and password, the configured store port.
platform::webstore::Settings webStoreSettings(const Agent& agent);

}  // namespace kwm
