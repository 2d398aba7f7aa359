// A test agent on the shared MariaDB and one private slapd with a mail organisation for the whole
// binary, a program folder with ExchangeScripts, and helpers to insert and select rows.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/core/datenbank.h"
#include "agent/provisioning/row_values.h"
#include "platform/directory/directory.h"
#include "tests/agent/test_agent.h"
#include "tests/slapd/slapd_server.h"
#include "tests/support/test_support.h"

namespace ravelin::test {

inline constexpr const char* kOrg = "Hosting Org";
inline constexpr const char* kLoopback = "127.0.0.1";  // this server; store lookups go to slapd

/// SQL literal content: quotes and backslashes doubled.
inline std::string lit(const std::string& v) {
    std::string out;
    for (char c : v) {
        if (c == '\'' || c == '\\') out += c;
        out += c;
    }
    return out;
}

class AccountTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string reason;
        slapd = sharedSlapd(kOrg, reason);
        if (slapd == nullptr) GTEST_SKIP() << "slapd not available: " << reason;
        db = MariaDbServer::shared();
        if (db == nullptr) GTEST_SKIP() << "MariaDB not available: " << MariaDbServer::reason();
        db->resetDatabase();
        t.connect(*db);
        auto& s = t.agent.state;
        s.BriskoServerIP = kLoopback;
        s.varDCDCDC = slapd->suffix();
        s.varOrganisation = kOrg;
        s.varTopLevelDomainNameFuerStandardMail = "hoster.de";
        s.varMailboxStoreQuota = "50000";
        s.varMailboxOverQuotaLimit = "60000";
        s.varMailboxHardLimit = "70000";

        for (const char* ou : {"kunde.de", "RemoteDesktopBenutzer"}) {
            try {
                platform::directory::GetObject("LDAP://OU=" + std::string(ou) + "," + slapd->suffix())
                    .DeleteObject(0);
            } catch (const platform::Error&) {
            }
        }
        folder = temp.emplace("ravelin-account").path();
        std::filesystem::create_directories(folder / "ExchangeScripts" / "Template");
        setenv("KWM_PROGRAM_DIR", folder.c_str(), 1);
        setenv("KWM_PAUSE_SCALE", "0.001", 1);
    }

    /// Inserts a User row of this server: the given "Column='value'" assignments after the defaults.
    /// IDs are offset by 1000, clear of the seed rows.
    void user(long id, const std::string& extra = {}) {
        id += 1000;
        db->sql(
            "insert into User set ID=" + std::to_string(id) + ", Server='" + kLoopback +
            "', DomainInExchange='kunde.de', Domain='kunde.de', BenutzerNameInAD='Hans Muster', "
            "Vorname='Hans', Nachname='Muster', AngezeigterName='Hans Muster', KontoAnmeldeName='hmuster'");
        if (!extra.empty()) db->sql("update User set " + extra + " where ID=" + std::to_string(id));
    }
    /// One Email row of that account (Email NULL when `email` is "NULL").
    void email(long id, const std::string& address, const std::string& extra = {}) {
        id += 1000;
        db->sql("insert into Email set ID=" + std::to_string(id) + ", Server='" + kLoopback +
                "', Domain='kunde.de', Email=" + (address == "NULL" ? "NULL" : "'" + lit(address) + "'") +
                (extra.empty() ? "" : ", " + extra));
    }
    /// Stands on the User row and loads its Email rows, as the cycle leaves them.
    kwm::RowValues select(long id) {
        id += 1000;
        t.selectUser(id);
        kwm::Abfrage(t.agent, "select * from Email where Server=? and ID=? order by LFD",
                     *t.agent.state.ADOConnEmail, {kLoopback, std::to_string(id)});
        auto& e = t.agent.state.ADOConnEmail->AdoRst;
        if (e.isOpen() && e.recordCount() > 0) e.moveFirst();
        t.takeLines();
        return kwm::fncZeilenwerteLesen(t.agent, *t.agent.state.ADOConnUser);
    }
    std::string dn(const std::string& cn, const std::string& ou = "kunde.de") const {
        return "CN=" + platform::directory::EscapeDnValue(cn) +
               ",OU=" + platform::directory::EscapeDnValue(ou) + "," + slapd->suffix();
    }
    platform::directory::Object object(const std::string& cn, const std::string& ou = "kunde.de") const {
        auto o = platform::directory::GetObject("LDAP://" + dn(cn, ou));
        o.GetInfo();
        return o;
    }
    std::string value(platform::directory::Object o, const std::string& attribute) const {
        try {
            return o.Get(attribute);
        } catch (const platform::Error&) {
            return "<none>";
        }
    }
    std::string scripts() const { return (folder / "ExchangeScripts").string(); }

    SlapdServer* slapd = nullptr;
    MariaDbServer* db = nullptr;
    TestAgent t;
    std::optional<TempFolder> temp;  // made in SetUp, after the servers are known to run
    std::filesystem::path folder;
};

}  // namespace ravelin::test
