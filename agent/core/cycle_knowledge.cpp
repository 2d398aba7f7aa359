#include "agent/core/cycle_knowledge.h"

#include "platform/text/cp1252.h"

namespace kwm {

std::string CycleKnowledge::key(const std::string& dn) { return platform::text::lower(dn); }

platform::directory::Object CycleKnowledge::object(const std::string& dn) const {
    auto it = entries.find(key(dn));
    return it == entries.end() ? platform::directory::Object() : it->second;
}

}  // namespace kwm
