// What the running work cycle has made or found in the directory (and the computer's name), so that
// later rows of the same cycle do not send or read it again. The cycle forgets it when it starts, so a second run converges and a
// change made by others between two cycles is seen.
#pragma once
#include <map>
#include <optional>
#include <set>
#include <string>

#include "platform/directory/directory.h"

namespace kwm {

struct CycleKnowledge {
    /// Entries this cycle made or found, by DN in lower case; the bound object where one is kept.
    std::map<std::string, platform::directory::Object> entries;
    /// Members of the groups this cycle has read (group DN -> member DNs, all in lower case).
    std::map<std::string, std::set<std::string>> members;
    /// Access-control entries in place: object path and trustee.
    std::set<std::pair<std::string, std::string>> locks;
    /// GetComputerName, read once a cycle (a registry read each time otherwise).
    std::optional<std::string> computerName;

    static std::string key(const std::string& dn);
    bool knows(const std::string& dn) const { return entries.count(key(dn)) > 0; }
    /// The kept object of a known entry; unbound when none was kept.
    platform::directory::Object object(const std::string& dn) const;
    void learn(const std::string& dn, platform::directory::Object object = {}) { entries[key(dn)] = std::move(object); }
    void clear() { *this = CycleKnowledge{}; }
};

}  // namespace kwm
