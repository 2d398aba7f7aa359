// The account phase of a row against a private slapd and MariaDB: creation and update, the
// password choice and its stored code, the flags and the mobile switches.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "agent/core/password_encoding.h"
#include "agent/provisioning/konto.h"
#include "agent/provisioning/zeichen.h"
#include "agent/provisioning/tests/account_fixture.h"

using namespace ravelin::test;
namespace dir = platform::directory;
using Lines = std::vector<std::string>;

namespace {

class Account : public AccountTest {
protected:
    bool run(kwm::RowValues& row) {
        return kwm::fncBenutzerkontoEinrichten(t.agent, *t.agent.state.ADOConnUser, row);
    }
    platform::database::Value storedCode() {
        return t.agent.state.ADOConnUser->AdoRst.field("passwort").value();
    }
    bool binds(const std::string& password) {
        try {
            dir::OpenDSObject("LDAP://" + dn("Hans Muster"), dn("Hans Muster"), password);
            return true;
        } catch (const platform::Error&) {
            return false;
        }
    }
};

TEST_F(Account, NewAccountIsCreatedThenUpdatedInPlace) {
    user(1,
         "KontoAnmeldeName='hans.muster.mit.langem.namen', Rufnummer=' 0511 ', Firma='ACME', "
         "Beschreibung='', KennwortLaeuftNieAb=1, OutlookMobileAccess=1, AktiveSync=0");
    email(1, "hans@kunde.de");
    auto row = select(1);
    ASSERT_TRUE(run(row));
    const Lines lines = t.takeLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Benutzer 'Hans Muster' wird neu angelegt. OK"),
              lines.end());
    EXPECT_EQ(lines.back(),
              "Benutzer 'Hans Muster' mit Kontoanmeldung 'hans.muster.mit.langem.namen' angelegt. OK ");

    auto u = object("Hans Muster");
    EXPECT_EQ(value(u, "sAMAccountName"), "hans.muster.mit.lang");
    EXPECT_EQ(value(u, "userPrincipalName"), "hans.muster.mit.langem.namen");
    EXPECT_EQ(value(u, "description"), "Autogenerierter Benutzer");
    EXPECT_EQ(value(u, "givenName"), "Hans");
    EXPECT_EQ(value(u, "sn"), "Muster");
    EXPECT_EQ(value(u, "initials"), "HM");
    EXPECT_EQ(value(u, "mail"), "hans@kunde.de");
    EXPECT_EQ(value(u, "telephoneNumber"), " 0511 ");
    EXPECT_EQ(value(u, "company"), "ACME");
    EXPECT_EQ(value(u, "msExchOmaAdminWirelessEnable"), "5");
    EXPECT_EQ(value(u, "userAccountControl"), "65536");
    EXPECT_EQ(value(u, "pwdLastSet"), "-1");
    EXPECT_EQ(value(u, "extensionAttribute15"), "<none>");
    EXPECT_TRUE(binds(row.GeneriertesPasswort));

    // A second run updates; absent optional values are not cleared.
    db->sql("update User set Firma=NULL, Abteilung='Technik', AngezeigterName='Hans M.' where ID=1001");
    row = select(1);
    ASSERT_TRUE(run(row));
    const Lines again = t.takeLines();
    EXPECT_NE(std::find(again.begin(), again.end(),
                        "Benutzer 'Hans Muster' war bereits vorhanden und wird geändert. OK"),
              again.end());
    u = object("Hans Muster");
    EXPECT_EQ(value(u, "displayName"), "Hans M.");
    EXPECT_EQ(value(u, "department"), "Technik");
    EXPECT_EQ(value(u, "company"), "ACME");
}

TEST_F(Account, PasswordComesFromTheRowOrIsGenerated) {
    const std::string code = kwm::WrapCrypt("Alt12345", "c", true);
    struct Case {
        const char* name;
        std::string passwort, clear, domain;
        std::string expectPassword;  // "G" for the generated one
        std::string expectCode;  // "S" unchanged, "G" code of G, "C" code of the clear one, "" empty, "NULL"
    } cases[] = {
        {"stored code only", code, "", "kunde.de", "Alt12345", "S"},
        {"clear password wins", code, "  Neu12345 ", "kunde.de", "Neu12345", "C"},
        {"clear password equal to the stored one", code, "Alt12345", "kunde.de", "Alt12345", "C"},
        {"short clear password", "", "kurz", "kunde.de", "kurz", ""},
        {"nothing given", "NULL", "", "kunde.de", "G", "G"},
        {"blank stored text", "   ", "", "kunde.de", "G", "G"},
        {"stored text that is no code", "kein-code", "", "kunde.de", "G", "G"},
        {"remote desktop keeps the stored text", "Klartext9", "", "RemoteDesktopBenutzer", "Klartext9", "S"},
    };
    long id = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++id;
        db->sql("delete from User");
        user(id, "DomainInExchange='" + c.domain + "', Passwort=" +
                     (c.passwort == "NULL" ? std::string("NULL") : "'" + lit(c.passwort) + "'") +
                     ", clearPassword='" + lit(c.clear) + "'");
        auto row = select(id);
        ASSERT_TRUE(run(row));
        const std::string expected = c.expectPassword == "G" ? row.GeneriertesPasswort : c.expectPassword;
        try {
            dir::OpenDSObject("LDAP://" + dn("Hans Muster", c.domain), dn("Hans Muster", c.domain), expected);
        } catch (const platform::Error& e) {
            ADD_FAILURE() << "bind with the expected password failed: " << e.description();
        }
        const auto stored = storedCode();
        const std::string e = c.expectCode;
        if (e == "NULL") {
            EXPECT_FALSE(stored.has_value());
        } else if (e == "S") {
            EXPECT_EQ(stored.value_or("?"), c.passwort);
        } else if (e == "") {
            EXPECT_EQ(stored.value_or("?"), "");
        } else {
            ASSERT_TRUE(stored.has_value());
            EXPECT_NE(*stored, c.passwort);
            EXPECT_EQ(kwm::WrapCrypt(*stored, "d", true),
                      e == "G" ? row.GeneriertesPasswort : kwm::zeichen::Trim(c.clear));
        }
        const std::string console = t.window.consoleText();
        EXPECT_EQ(console.find(expected), std::string::npos) << "password on the console";
    }
}

TEST_F(Account, GeneratedPasswordShownByTheToolOutlivesTheNextRun) {
    user(30);
    t.agent.version.minor = 4;
    auto row = select(30);
    testing::internal::CaptureStdout();
    const bool ok = run(row);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ok);
    t.agent.state.ADOConnUser->AdoRst.updateBatch();
    const std::string prefix = "User's password is:\r\n";
    ASSERT_EQ(out.rfind(prefix, 0), 0u) << out;
    const std::string shown = out.substr(prefix.size(), out.size() - prefix.size() - 2);

    t.agent.version.minor = 0;
    row = select(30);
    ASSERT_NE(row.GeneriertesPasswort, shown);
    ASSERT_TRUE(run(row));
    t.agent.state.ADOConnUser->AdoRst.updateBatch();
    EXPECT_TRUE(binds(shown));
    EXPECT_FALSE(binds(row.GeneriertesPasswort));
    EXPECT_EQ(kwm::WrapCrypt(db->sql("select Passwort from User where ID=1030").substr(0, 49), "d", true), shown);
}

TEST_F(Account, DisabledFlagAndMobileSwitches) {
    struct Case {
        const char* columns;
        const char* control;
        const char* wireless;
    } cases[] = {
        {"AccountIstDeaktiviert=1, OutlookMobileAccess=1, AktiveSync=1", "65538", "0"},
        {"AccountIstDeaktiviert=0, OutlookMobileAccess=0, AktiveSync=1", "65536", "2"},
        {"AccountIstDeaktiviert=NULL, OutlookMobileAccess=NULL, AktiveSync=NULL", "65536", "7"},
        {"AccountIstDeaktiviert=-1, OutlookMobileAccess=1, AktiveSync=0", "65538", "5"},
    };
    long id = 40;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.columns);
        db->sql("delete from User");
        user(++id, c.columns);
        auto row = select(id);
        ASSERT_TRUE(run(row));
        auto u = object("Hans Muster");
        EXPECT_EQ(value(u, "userAccountControl"), c.control);
        EXPECT_EQ(value(u, "msExchOmaAdminWirelessEnable"), c.wireless);
    }
}

TEST_F(Account, CommandLineToolShowsTheChosenPasswordOnStandardOutputOnly) {
    kwm::Agent& a = t.agent;
    a.version.minor = 4;
    user(60);
    auto row = select(60);
    testing::internal::CaptureStdout();
    const bool ok = run(row);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ok);
    EXPECT_EQ(out, "User's password is:\r\n" + row.GeneriertesPasswort + "\r\n");
    EXPECT_EQ(t.window.consoleText().find(row.GeneriertesPasswort), std::string::npos);
}

TEST_F(Account, Exchange2007OpensTheAccountTheScriptMadeAndFillsIt) {
    const auto scripts = folder / "ExchangeScripts";
    std::ofstream(scripts / "64bitShellStart.exe")
        << "#!/bin/sh\necho \"$1\" >> \"$(dirname \"$0\")/starts\"\n";
    std::filesystem::permissions(scripts / "64bitShellStart.exe", std::filesystem::perms::owner_all);
    // What New-mailbox leaves behind.
    auto root = dir::GetObject("LDAP://" + slapd->suffix());
    auto ou = root.Create("organizationalUnit", "ou=kunde.de");
    ou.SetInfo();
    ou.Create("user", "cn=Hans Muster").SetInfo();

    t.agent.state.Exchange2007 = true;
    user(80);
    auto row = select(80);
    ASSERT_TRUE(run(row));
    auto u = object("Hans Muster");
    EXPECT_EQ(value(u, "extensionAttribute15"), "kunde.deADR");
    EXPECT_EQ(value(u, "userPrincipalName"), "<none>");
    EXPECT_EQ(value(u, "mail"), "HansMuster@kunde.de");
    EXPECT_EQ(value(u, "sAMAccountName"), "hmuster");
    EXPECT_TRUE(binds(row.GeneriertesPasswort));
    for (int i = 0; i < 200 && readFile(scripts / "starts").size() < 29; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));  // the starter runs on its own
    EXPECT_EQ(readFile(scripts / "starts"), "ps_starting.bat\nps_quota.bat\n");
    EXPECT_FALSE(std::filesystem::exists(scripts / "create07.ps1"));
}

TEST_F(Account, RowDefaultsAndLengths) {
    user(70,
         "BenutzerNameInAD='', Initialen=NULL, DomainBeschreibung=NULL, MailboxStoreQuota=NULL, "
         "MailboxOverQuotaLimit=0, MailboxEnableStoreDefaults=1, POP3=0, IMAP=NULL, OutlookWebAccess=1");
    const auto row = select(70);
    EXPECT_EQ(row.BenutzerNameInAD, "Hans Muster");
    EXPECT_EQ(row.Initialen, "HM");
    EXPECT_EQ(row.DomainBeschreibung, "autogeneriert");
    EXPECT_EQ(row.MailboxStoreQuota, "50000");
    EXPECT_EQ(row.MailboxOverQuotaLimit, "0");
    EXPECT_TRUE(row.MailboxEnableStoreDefaults);
    EXPECT_EQ(row.ProtokollOWA, "HTTP§1§1§§§§§§");
    EXPECT_EQ(row.ProtokollPOP3, "POP3§0§1§4§DIN_66003§0§§§");
    EXPECT_EQ(row.ProtokollIMAP, "IMAP4§0§1§4§DIN_66003§0§1§0§0");
    EXPECT_EQ(row.GeneriertesPasswort.size(), 8u);
    EXPECT_EQ(row.Email, "");
}

}  // namespace
