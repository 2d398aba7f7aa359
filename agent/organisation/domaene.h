// A customer domain's organizational unit directly below the directory's root container.
#pragma once
#include <string>

#include "agent/core/agent.h"
#include "platform/directory/directory.h"

namespace kwm {

/// Creates the unit "ou=<Domain>" below oDomain (with Description when DomainBeschreibung is not
/// blank) or, when that fails (typically because it exists), opens it; oOU is the unit either way.
/// Returns True whenever it returns; a failure to open the unit throws and leaves oOU as it was.
bool fncDomainNeuErstellenOderVorhandeneAktivieren(Agent& agent,
                                                   platform::directory::Object& oDomain,
                                                   platform::directory::Object& oOU,
                                                   const std::string& Domain,
                                                   const std::string& DomainBeschreibung);

}  // namespace kwm
