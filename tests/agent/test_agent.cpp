#include "tests/agent/test_agent.h"

#include "agent/core/datenbank.h"
#include "agent/core/schema.h"
#include "platform/directory/directory.h"
#include "tests/support/test_support.h"

#include <memory>

namespace ravelin::test {

SlapdServer* sharedSlapd(const std::string& organisation, std::string& reason) {
    static std::unique_ptr<SlapdServer> server;
    static std::string why;
    static bool tried = false;
    if (!tried) {
        tried = true;
        SlapdServer::Options options;
        options.organisation = organisation;
        server = std::make_unique<SlapdServer>(options);
        if (server->start()) {
            server->exportEnvironment();
            platform::directory::Session::ResetDefault();
        } else {
            why = server->reason();
            server.reset();
        }
    }
    reason = why;
    return server.get();
}

TestAgent::TestAgent() {
    agent.timeText = [] { return std::string("T"); };
    agent.state.BriskoServerIP = kServer;
}

void TestAgent::connect(const MariaDbServer& server) {
    auto& s = agent.state;
    s.varDatenbankServerIP = server.host();
    s.varDatenbankServerBenutzername = server.user();
    s.varDatenbankServerPasswort = server.password();
    kwm::prcVerbinden(agent);
    kwm::prcTabellenAnlegenMySQL(agent);
    takeLines();
}

void TestAgent::selectUser(long id) {
    kwm::Abfrage(agent, "select * from User where ID=?", *agent.state.ADOConnUser,
                 {std::to_string(id)});
    agent.state.ADOConnUser->AdoRst.moveFirst();
    takeLines();
}

std::vector<std::string> TestAgent::takeLines() {
    const std::string text = window.consoleText();
    window.setConsoleText("");
    return consoleLines(text);
}

}  // namespace ravelin::test
