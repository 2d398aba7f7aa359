// The check that a waiting User row holds the values without which no account can be made.
#pragma once
#include <string>

#include "agent/core/agent.h"

namespace kwm {

/// True when the column of that name in the current row of ADOConnUser is Null or "".
/// Blanks count as filled. A missing column or a failed read throws.
bool fncFeldLeer(Agent& agent, const std::string& Feldname);

/// True when none of the seven mandatory columns of the current User row is empty and the filled
/// ones of DomainInExchange and Domain are DNS names; every empty column gets its console line, in
/// a fixed order, then one line names the domain columns that are no DNS name. Catches nothing.
bool fncPflichtfelderPruefen(Agent& agent);

}  // namespace kwm
