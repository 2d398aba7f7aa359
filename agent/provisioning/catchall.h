// The catch-all scripts of a domain: three templates of ExchangeScripts\Template filled with the
// domain's names and the catch-all domains of the whole database, the first one then started.
#pragma once
#include <string>

#include "agent/core/agent.h"

namespace kwm {

/// Writes catchall_<short>.cmd, catchemail_<short>.vbs and removecatchall_<short>.cmd and starts
/// the first (hidden, no wait): True when it started. A domain whose names cannot stand in a
/// batch line or a file name as plain text gives False and writes nothing. A missing template or
/// folder, or a failed query or start, passes as platform::Error.
bool fncCatchAllEinrichten(Agent& agent, const std::string& Domain);

/// One template line with every placeholder replaced (long token by Voll, short one by Kurz).
std::string fncPlatzhalterErsetzen(const std::string& Zeile, const std::string& Kurz,
                                   const std::string& Voll);

/// Deletes the three outputs of a short name; a missing file is no error.
void prcCatchAllSkripteLoeschen(Agent& agent, const std::string& Kurz);

/// A VBScript string expression of the text: double quotes doubled, control characters as Chr().
std::string fncVbsText(const std::string& text);

}  // namespace kwm
