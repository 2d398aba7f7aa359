// The directory object: property cache, writes and the account operations.
#include <ldap.h>

#include "platform/directory/internal.h"

namespace platform::directory {

ObjectState& Object::state() const {
    if (!s_) throw detail::adsError(E_ADS_OBJECT_UNBOUND);
    return *s_;
}

std::string Object::DistinguishedName() const { return state().dn; }

std::string Object::Get(std::string_view name) {
    Values v = GetEx(name);
    return v.front();
}

Values Object::GetEx(std::string_view name) {
    ObjectState& s = state();
    const std::string key = detail::lowerAscii(name);
    auto it = s.cache.find(key);
    if (it != s.cache.end() && !it->second.values.empty()) return it->second.values;
    throw detail::adsError(E_ADS_PROPERTY_NOT_FOUND);
}

}  // namespace platform::directory
