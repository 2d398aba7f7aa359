#include "agent/core/server_failure.h"

#include "agent/core/adoconn.h"
#include "agent/core/agent.h"
#include "platform/database/database.h"
#include "platform/directory/directory.h"

namespace kwm {

bool isServerFailure(const std::exception& e) {
    if (dynamic_cast<const platform::database::ConnectionFailure*>(&e)) return true;
    const auto* error = dynamic_cast<const platform::Error*>(&e);
    return error && platform::directory::isServerUnreachable(*error);
}

bool isServerFailure(const std::exception_ptr& e) {
    if (!e) return false;
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& x) {
        return isServerFailure(x);
    } catch (...) {
        return false;
    }
}

namespace {

template <class F>
void eachConnection(Agent& agent, F f) {
    auto& s = agent.state;
    for (auto* conn : {&s.ADOConnUser, &s.ADOConnEmail, &s.ADOConnTemp, &s.ADOConnAlleDomains,
                       &s.ADOConnAlleDomainsUndUser, &s.ADOConnOeffentlicheOrdner})
        if (*conn) f(**conn);
}

}  // namespace

void forgetConnectionFailures(Agent& agent) {
    eachConnection(agent, [](ADOConn& c) { c.Fehler = nullptr; });
}

void raiseRecordedServerFailure(Agent& agent) {
    std::exception_ptr found;
    eachConnection(agent, [&](ADOConn& c) {
        if (!found && isServerFailure(c.Fehler)) found = c.Fehler;
    });
    if (found) std::rethrow_exception(found);
}

std::string errorDescription(const std::exception& e) {
    std::string text = e.what();  // a platform::Error's what() is its description
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

}  // namespace kwm
