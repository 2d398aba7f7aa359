// An agent on a headless window, connected to the private MariaDB with a fresh schema, and the
// console lines it wrote.
#pragma once
#include <string>
#include <vector>

#include "agent/core/agent.h"
#include "platform/dialogs/dialogs.h"
#include "tests/mariadb/mariadb_server.h"
#include "tests/slapd/slapd_server.h"

namespace ravelin::test {

inline constexpr const char* kServer = "10.0.0.5";  // BriskoServerIP of the tests

/// One slapd with that mail organisation for the whole binary, made the process's directory: the
/// directory layer's session reads its settings once. Stopped by its PID when the binary ends;
/// nullptr (and the reason) when it cannot start.
SlapdServer* sharedSlapd(const std::string& organisation, std::string& reason);

struct TestAgent {
    kwm::HeadlessWindow window;
    platform::dialogs::ScriptedDialogs dialogs;
    kwm::Agent agent{window, dialogs, kwm::Version{}, "KWM", ""};

    TestAgent();
    /// Connects the six connections to the server and creates the schema in an empty database.
    void connect(const MariaDbServer& server);
    /// Selects the User row of that ID into ADOConnUser and stands on it.
    void selectUser(long id);
    /// Console lines since the last call (without the time text); the open line included.
    std::vector<std::string> takeLines();
};

}  // namespace ravelin::test
