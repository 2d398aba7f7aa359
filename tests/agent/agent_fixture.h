// A whole agent on private servers: a program folder with Ravelin.ini, a registry folder, the
// shared MariaDB of the test binary and, when asked, a private slapd.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "agent/core/agent.h"
#include "agent/core/datenbank.h"
#include "agent/core/hooks.h"
#include "agent/core/schema.h"
#include "platform/directory/directory.h"
#include "platform/text/cp1252.h"
#include "tests/mariadb/mariadb_server.h"
#include "tests/slapd/slapd_server.h"
#include "tests/support/test_support.h"

namespace ravelin::test {

/// Writes an executable shell script.
inline void writeScript(const std::filesystem::path& file, const std::string& body) {
    std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
    std::filesystem::permissions(file, std::filesystem::perms::owner_all);
}

class AgentTest : public ::testing::Test {
protected:
    /// Starts (or reuses) the servers and writes Ravelin.ini with every setting.
    void SetUp() override {
        db = MariaDbServer::shared();
        if (db == nullptr) GTEST_SKIP() << "MariaDB not available: " << MariaDbServer::reason();
        db->resetDatabase();
        setenv("KWM_PROGRAM_DIR", program.path().c_str(), 1);
        setenv("RAVELIN_REGISTRY_DIR", (registry.path()).c_str(), 1);
        setenv("KWM_PAUSE_SCALE", "0.001", 1);
        ini = {
            {"DatenbankServerIP", db->host()},
            {"DatenbankServerPasswort", db->password()},
            {"DatenbankServerBenutzername", db->user()},
            {"ODBCTreiberName", "KWM"},
            {"ExchangeServerIP", "10.0.0.5"},
            {"ExchangeAdministratorName", "Administrator"},
            {"ExchangeAdministratorPasswort", "secret"},
            {"ExchangeVollst\u00e4ndigerDomainName", "example.test"},
            {"ExchangeOrganisation", "Hosting"},
            {"TopLevelDomainNameFuerStandardMail", "mail.example.test"},
            {"EmpfaengerrichtlinienPasswort", "policy"},
        };
        writeIni();
        agent.timeText = [] { return std::string("T"); };
        agent.rootDseAttribute = [](const std::string&) { return std::string("DC=example,DC=test"); };
    }

    void writeIni(const std::string& extra = {}) {
        std::string text = "[Ravelin]\r\n";
        for (const auto& [k, v] : ini) text += k + "=" + v + "\r\n";
        text += extra;
        std::ofstream(program.path() / "Ravelin.ini", std::ios::binary) << platform::text::utf8ToCp1252(text);
    }

    /// A private slapd for this test, made the process's directory.
    bool useDirectory(SlapdServer::Options options = {}) {
        slapd = std::make_unique<SlapdServer>(std::move(options));
        if (!slapd->start()) return false;
        slapd->exportEnvironment();
        platform::directory::Session::ResetDefault();
        agent.rootDseAttribute = nullptr;
        return true;
    }

    /// Connects the agent's six connections to the test database and creates the schema.
    void connectAgent() {
        auto& s = agent.state;
        s.varDatenbankServerIP = db->host();
        s.varDatenbankServerBenutzername = db->user();
        s.varDatenbankServerPasswort = db->password();
        s.BriskoServerIP = "10.0.0.5";
        kwm::prcVerbinden(agent);
        kwm::prcTabellenAnlegenMySQL(agent);
    }

    std::string console() const { return window.consoleText(); }
    bool consoleHas(const std::string& line) const { return console().find(line) != std::string::npos; }

    MariaDbServer* db = nullptr;
    std::unique_ptr<SlapdServer> slapd;
    TempFolder program{"ravelin-agent"}, registry{"ravelin-agent"};
    std::map<std::string, std::string> ini;
    kwm::HeadlessWindow window;
    platform::dialogs::ScriptedDialogs dialogs;
    kwm::Agent agent{window, dialogs, kwm::Version{4, 0, 28}, "KWM", ""};
};

}  // namespace ravelin::test
