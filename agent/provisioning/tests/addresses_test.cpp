// The address list of an account, the Exchange 2003 mailbox with its addresses, the forwarding
// contact and the catch-all scripts, against a private slapd and MariaDB.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "agent/provisioning/adressen.h"
#include "agent/provisioning/catchall.h"
#include "agent/provisioning/konto.h"
#include "agent/provisioning/postfach.h"
#include "agent/provisioning/verzeichnis.h"
#include "agent/provisioning/weiterleitung.h"
#include "platform/exchange/mailbox.h"
#include "agent/provisioning/tests/account_fixture.h"

using namespace ravelin::test;
namespace dir = platform::directory;
using Lines = std::vector<std::string>;

namespace {

bool has(const Lines& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class Addresses : public AccountTest {
protected:
    void SetUp() override {
        AccountTest::SetUp();
        if (IsSkipped()) return;
        setenv("KWM_PAUSE_SCALE", "0.05", 1);
    }
    kwm::AdressStatus build(long id, bool exchange2007 = false) {
        select(id);
        t.agent.state.Exchange2007 = exchange2007;
        kwm::AdressStatus a;
        kwm::fncEmailAdressenAufbauen(t.agent, a, exchange2007 ? "hmuster" : "");
        return a;
    }
    // A starter that keeps every mailex.ps1 it is given, numbered.
    void recordingStarter() {
        const auto starter = folder / "ExchangeScripts" / "64bitShellStart.exe";
        std::ofstream(starter) << "#!/bin/sh\nd=$(dirname \"$0\")\nmkdir -p \"$d/rec\"\n"
                                  "n=$(($(ls \"$d/rec\" | wc -l) + 1))\ncp \"$d/mailex.ps1\" \"$d/rec/$n\"\n";
        std::filesystem::permissions(starter, std::filesystem::perms::owner_all);
    }
    Lines pushed() {
        Lines out;
        for (int n = 1;; ++n) {
            const auto f = folder / "ExchangeScripts" / "rec" / std::to_string(n);
            if (!std::filesystem::exists(f)) return out;
            const std::string text = readFile(f);
            out.push_back(text.substr(text.find("\r\n") + 2,
                                      text.find("\r\n", text.find("\r\n") + 2) - text.find("\r\n") - 2));
        }
    }
    // An account with its mailbox, as the set-up makes it.
    kwm::AdressStatus provision(long id) {
        auto row = select(id);
        EXPECT_TRUE(kwm::fncBenutzerkontoEinrichten(t.agent, *t.agent.state.ADOConnUser, row));
        t.takeLines();
        kwm::AdressStatus a;
        kwm::prcPostfachEinrichten(t.agent, row, a);
        return a;
    }
};

TEST_F(Addresses, ListFromTheEmailRows) {
    struct Row {
        std::string email, primar;
    };
    struct Case {
        std::vector<Row> rows;
        Lines expected;
        bool catchAll;
    } cases[] = {
        {{{"a@kunde.de", "1"}, {"b@kunde.de", "NULL"}}, {"SMTP:a@kunde.de", "smtp:b@kunde.de"}, false},
        {{{"a@kunde.de", "0"}, {"b@kunde.de", "1"}}, {"smtp:a@kunde.de", "SMTP:b@kunde.de"}, false},
        {{{"a@kunde.de", "NULL"}, {"b@kunde.de", "0"}}, {"SMTP:a@kunde.de", "smtp:b@kunde.de"}, false},
        {{{"a@kunde.de", "1"}, {"b@kunde.de", "7"}}, {"SMTP:a@kunde.de", "smtp:b@kunde.de"}, false},
        {{{"a@kunde.de", "1"}, {"@kunde.de", "0"}}, {"SMTP:a@kunde.de", "smtp:catchall@kunde.de"}, true},
        {{{"@kunde.de", "NULL"}}, {"SMTP:catchallhilfsemail@kunde.de", "smtp:catchall@kunde.de"}, true},
        {{{"@kunde.de", "1"}, {"a@kunde.de", "0"}}, {"SMTP:catchall@kunde.de", "smtp:a@kunde.de"}, true},
        {{{" @kunde.de", "NULL"}}, {"SMTP: @kunde.de"}, false},
    };
    long id = 100;
    for (const auto& c : cases) {
        ++id;
        SCOPED_TRACE(id);
        user(id, "KontoAnmeldeName='k" + std::to_string(id) + "'");
        for (const auto& r : c.rows)
            email(id, r.email.substr(0, 1) + r.email.substr(1), "Primar=" + r.primar);
        const auto a = build(id);
        Lines expected{""};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        EXPECT_EQ(a.varProxyAdressen, expected);
        EXPECT_EQ(a.varCatchAll, c.catchAll);
        db->sql("delete from Email");
    }
}

TEST_F(Addresses, ForwardingTargetIsTakenAndStored) {
    user(200);
    email(200, "a@kunde.de",
          "Weiterleitung=' ziel@extern.de ', WeiterleitungUndEmpfaenger=' TRUE ', "
          "WeitergeleitetNach='alt@extern.de'");
    email(200, "b@kunde.de", "Weiterleitung='   ', WeiterleitungUndEmpfaenger='true'");
    auto a = build(200);
    EXPECT_EQ(a.varWeiterleitungAn, "ziel@extern.de");
    EXPECT_EQ(a.varWeiterleitungZiel, " ziel@extern.de ");
    EXPECT_EQ(a.varWeiterleitungQuelle, "a@kunde.de");
    EXPECT_TRUE(a.varWeiterleitungUndEmpfaenger);
    EXPECT_EQ(t.agent.state.varWeitergeleitetNach, " ziel@extern.de ");
    EXPECT_EQ(db->sql("select WeitergeleitetNach from Email where Email='a@kunde.de'"), " ziel@extern.de \n");
    EXPECT_EQ(db->sql("select coalesce(WeitergeleitetNach,'NULL') w from Email where Email='b@kunde.de'"),
              "NULL\n");

    // Forwarding removed, the stored target stays known.
    db->sql("update Email set Weiterleitung=NULL where ID=1200");
    a = build(200);
    EXPECT_EQ(a.varWeiterleitungAn, "");
    EXPECT_EQ(t.agent.state.varWeitergeleitetNach, " ziel@extern.de ");

    for (const char* word : {"yes", "False", "1"}) {
        db->sql(std::string("update Email set Weiterleitung='x@y.de', WeiterleitungUndEmpfaenger='") + word +
                "' where Email='a@kunde.de'");
        EXPECT_FALSE(build(200).varWeiterleitungUndEmpfaenger) << word;
    }
}

TEST_F(Addresses, Exchange2007PushesEveryEntryAndRemovesThoseOfThePreviousRun) {
    recordingStarter();
    user(300);
    email(300, "a\"$`b@kunde.de", "Primar=1");
    email(300, "@kunde.de");
    build(300, true);
    const std::string pkm = readFile(folder / "ExchangeScripts" / "hmuster.pkm");
    EXPECT_EQ(pkm, "SMTP:a\"$`b@kunde.de\r\nsmtp:catchall@kunde.de\r\n");
    EXPECT_EQ(pushed(), (Lines{"$Temp.EmailAddresses.Add(\"SMTP:a`\"`$``b@kunde.de\" )",
                               "$Temp.EmailAddresses.Add(\"smtp:catchall@kunde.de\" )"}));
    EXPECT_EQ(readFile(folder / "ExchangeScripts" / "ps_mailex.bat").substr(0, 43),
              "echo \"Batchdatei 4 wird verwarbeitet...\r\npo");

    db->sql("delete from Email where Email='@kunde.de'");
    build(300, true);
    const Lines all = pushed();
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[2], "$Temp.EmailAddresses.remove(\"SMTP:a`\"`$``b@kunde.de\" )");
    EXPECT_EQ(all[3], "$Temp.EmailAddresses.remove(\"smtp:catchall@kunde.de\" )");
    EXPECT_EQ(all[4], "$Temp.EmailAddresses.Add(\"SMTP:a`\"`$``b@kunde.de\" )");
    EXPECT_EQ(readFile(folder / "ExchangeScripts" / "hmuster.pkm"), "SMTP:a\"$`b@kunde.de\r\n");
}

TEST_F(Addresses, MailboxScriptLinesQuoteTheLogin) {
    EXPECT_EQ(
        kwm::fncMailexZeilen("h.m-1_x", "Add", "SMTP:a@b"),
        (Lines{"$Temp = Get-Mailbox -Identity h.m-1_x", "$Temp.EmailAddresses.Add(\"SMTP:a@b\" )",
               "Set-Mailbox -Identity h.m-1_x -EmailAddressPolicyEnabled:0", "Set-Mailbox -Instance $Temp"}));
    const auto z = kwm::fncMailexZeilen("x'; Remove-Mailbox y", "Add", "\u201C; evil");
    EXPECT_EQ(z[0], "$Temp = Get-Mailbox -Identity 'x''; Remove-Mailbox y'");
    EXPECT_EQ(z[1], "$Temp.EmailAddresses.Add(\"`\u201C; evil\" )");
    EXPECT_THROW(kwm::fncAdressDateiName("../x"), platform::Error);
}

TEST_F(Addresses, CatchAllAddressIsNeitherMailNorUserPrincipalName) {
    const auto scripts = folder / "ExchangeScripts";
    std::ofstream(scripts / "64bitShellStart.exe")
        << "#!/bin/sh\nd=$(dirname \"$0\")\n[ -f \"$d/create07.ps1\" ] && "
           "grep -o \"New-mailbox -UserPrincipalName '[^']*'\" \"$d/create07.ps1\" > \"$d/upn\"\n";
    std::filesystem::permissions(scripts / "64bitShellStart.exe", std::filesystem::perms::owner_all);
    struct Case {
        bool exchange2007;
        const char* address;  // the first address row, "" for none
        const char* upn;      // the attribute on Exchange 2003, the script's value on 2007
        const char* mail;
    } cases[] = {
        {false, "", "hmuster", "<none>"},
        {false, "@kunde.de", "hmuster", "<none>"},
        {false, "hans@kunde.de", "hmuster", "hans@kunde.de"},
        {true, "", "'HansMuster@kunde.de'", "HansMuster@kunde.de"},
        {true, "@kunde.de", "'HansMuster@kunde.de'", "HansMuster@kunde.de"},
        {true, "hans@kunde.de", "'hans@kunde.de'", "hans@kunde.de"},
    };
    long id = 90;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.exchange2007 ? "2007 " : "2003 ") + c.address);
        db->sql("delete from User; delete from Email");
        try {
            dir::GetObject("LDAP://OU=kunde.de," + slapd->suffix()).DeleteObject(0);
        } catch (const platform::Error&) {
        }
        std::filesystem::remove(scripts / "upn");
        t.agent.knowledge.clear();  // each case a cycle of its own, the domain's unit gone before it
        t.agent.state.Exchange2007 = c.exchange2007;
        if (c.exchange2007) {  // what New-mailbox leaves behind
            auto ou = dir::GetObject("LDAP://" + slapd->suffix()).Create("organizationalUnit", "ou=kunde.de");
            ou.SetInfo();
            ou.Create("user", "cn=Hans Muster").SetInfo();
        }
        user(++id);
        if (*c.address) email(id, c.address);
        auto row = select(id);
        ASSERT_TRUE(kwm::fncBenutzerkontoEinrichten(t.agent, *t.agent.state.ADOConnUser, row));
        auto u = object("Hans Muster");
        EXPECT_EQ(value(u, "mail"), c.mail);
        if (!c.exchange2007) {
            EXPECT_EQ(value(u, "userPrincipalName"), c.upn);
            continue;
        }
        for (int i = 0; i < 200 && readFile(scripts / "upn").empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));  // the starter runs on its own
        EXPECT_EQ(readFile(scripts / "upn"), std::string("New-mailbox -UserPrincipalName ") + c.upn + "\n");
    }
}

TEST_F(Addresses, Exchange2003MailboxWithStoreLimitsProtocolsAndAddresses) {
    user(400,
         "MailboxStoreQuota=NULL, MailboxOverQuotaLimit=0, MailboxHardLimit=900, POP3=0, "
         "MailboxEnableStoreDefaults=NULL");
    email(400, "hans@kunde.de", "Primar=1");
    email(400, "h.muster@kunde.de");
    provision(400);
    const Lines lines = t.takeLines();
    EXPECT_TRUE(has(lines, "DUMMY Mail:hmuster@kunde.de"));
    EXPECT_TRUE(has(lines, "i=1  SMTP:hans@kunde.de"));
    EXPECT_TRUE(has(lines, "New"));
    EXPECT_TRUE(has(lines, "Emailadressen aus der Email Datenbank für diesen Benutzer gesetzt."));
    EXPECT_EQ(lines.back(), "Exchange Mailbox für den Benutzer 'Hans Muster' angelegt. OK");

    auto u = object("Hans Muster");
    EXPECT_EQ(value(u, "homeMDB"),
              "CN=Mailbox Store (KWMTEST),CN=First Storage Group,CN=InformationStore,CN=KWMTEST,CN=Servers,"
              "CN=First Administrative Group,CN=Administrative Groups,CN=Hosting Org,CN=Microsoft Exchange,"
              "CN=Services,CN=Configuration," +
                  slapd->suffix());
    EXPECT_EQ(value(u, "mailNickname"), "hmuster");
    EXPECT_EQ(value(u, "legacyExchangeDN"),
              "/o=Hosting Org/ou=First Administrative Group/cn=Recipients/cn=hmuster");
    EXPECT_EQ(value(u, "mDBStorageQuota"), "50000");
    EXPECT_EQ(value(u, "mDBOverQuotaLimit"), "0");
    EXPECT_EQ(value(u, "mDBOverHardQuotaLimit"), "900");
    EXPECT_EQ(value(u, "mDBUseDefaults"), "FALSE");
    EXPECT_EQ(u.GetEx("protocolSettings"),
              (dir::Values{"HTTP§1§1§§§§§§", "POP3§0§1§4§DIN_66003§0§§§", "IMAP4§1§1§4§DIN_66003§0§1§0§0"}));
    EXPECT_EQ(u.GetEx("msExchPoliciesExcluded"),
              (dir::Values{std::string(platform::exchange::kPolicyExclusion)}));
    EXPECT_EQ(u.GetEx("proxyAddresses"),
              (dir::Values{"SMTP:hans@kunde.de", "smtp:h.muster@kunde.de", "smtp:hmuster@hoster.de"}));
    EXPECT_EQ(value(u, "mail"), "hans@kunde.de");
    EXPECT_EQ(value(u, "altRecipient"), "<none>");

    // The second run finds the mailbox on its store and the standard address in the list.
    db->sql("update Email set Email='hmuster@hoster.de' where Email='h.muster@kunde.de'");
    provision(400);
    const Lines again = t.takeLines();
    EXPECT_FALSE(has(again, "New"));
    EXPECT_EQ(object("Hans Muster").GetEx("proxyAddresses"),
              (dir::Values{"SMTP:hans@kunde.de", "smtp:hmuster@hoster.de"}));
}

TEST_F(Addresses, AccountWithoutEmailRowsGetsTheStandardAddressOnly) {
    user(410);
    provision(410);
    const Lines lines = t.takeLines();
    EXPECT_TRUE(has(lines, "Keine Emailadressen aus der Email Datenbank für diesen Benutzer gesetzt."));
    auto u = object("Hans Muster");
    EXPECT_EQ(u.GetEx("proxyAddresses"), (dir::Values{"SMTP:hmuster@hoster.de"}));
    EXPECT_EQ(value(u, "mail"), "hmuster@hoster.de");
}

TEST_F(Addresses, MailboxLayerRefusesAMissingOrForeignStore) {
    user(420);
    auto row = select(420);
    ASSERT_TRUE(kwm::fncBenutzerkontoEinrichten(t.agent, *t.agent.state.ADOConnUser, row));
    platform::exchange::Mailbox m(object("Hans Muster"));
    EXPECT_THROW(m.CreateMailbox(""), platform::Error);
    EXPECT_THROW(m.CreateMailbox("LDAP://CN=Users," + slapd->suffix()), platform::Error);
}

TEST_F(Addresses, ForwardingContactIsMadeReplacedAndNumbered) {
    user(500);
    email(500, "hans@kunde.de",
          "Weiterleitung='sehr.lange.adresse@extern.example', WeiterleitungUndEmpfaenger='true'");
    provision(500);
    const std::string name = "Hans Muster_sehr.lange.adresse@e_Forward";
    auto c = object(name);
    EXPECT_EQ(value(c, "mailNickname"), "testalias");
    EXPECT_EQ(value(c, "displayName"), name);
    EXPECT_EQ(value(c, "targetAddress"), "SMTP:sehr.lange.adresse@extern.example");
    EXPECT_EQ(value(c, "systemFlags"), "1610612736");
    EXPECT_EQ(value(c, "description"),
              "Pseudo Kontakt für Weiterleitung von hans@kunde.de nach "
              "sehr.lange.adresse@extern.example - Autogenerierter Kontakt");
    EXPECT_EQ(c.GetEx("proxyAddresses"), (dir::Values{"SMTP:sehr.lange.adresse@extern.example"}));
    EXPECT_EQ(value(c, "msExchPoliciesExcluded"), std::string(platform::exchange::kPolicyExclusion));
    auto u = object("Hans Muster");
    EXPECT_EQ(value(u, "altRecipient"), dn(name));
    EXPECT_EQ(value(u, "deliverAndRedirect"), "TRUE");
    EXPECT_TRUE(has(t.takeLines(), "Weiterleitung eingerichtet. OK"));

    // Same target again: the old contact goes, a new one of the same name comes.
    const std::string before = value(c, "description");
    c.Put("description", "alt");
    c.SetInfo();
    provision(500);
    EXPECT_EQ(value(object(name), "description"), before);

    // Taken names are numbered.
    kwm::AdressStatus a;
    a.varWeiterleitungQuelle = "q@kunde.de";
    auto ou = dir::GetObject("LDAP://OU=kunde.de," + slapd->suffix());
    auto taken = ou.Create("contact", "cn=p_ziel@x.de_Forward2");
    taken.SetInfo();
    ASSERT_TRUE(kwm::fncWeiterleitungsKontaktAnlegen(t.agent, a, "kunde.de", "ziel@x.de", "p"));
    EXPECT_EQ(a.varWeiterleitungKontakt, "p_ziel@x.de_Forward");
    ASSERT_TRUE(kwm::fncWeiterleitungsKontaktAnlegen(t.agent, a, "kunde.de", "ziel@x.de", "p"));
    EXPECT_EQ(a.varWeiterleitungKontakt, "p_ziel@x.de_Forward3");

    // Forwarding removed: the contact of the stored target is deleted and the account forwards
    // no more.
    db->sql("update Email set Weiterleitung=NULL");
    ASSERT_EQ(value(object("Hans Muster"), "altRecipient"), dn(name));
    provision(500);
    EXPECT_THROW(object(name), platform::Error);
    EXPECT_EQ(value(object("Hans Muster"), "altRecipient"), "<none>");
    EXPECT_EQ(value(object("Hans Muster"), "deliverAndRedirect"), "<none>");
}

TEST_F(Addresses, DeletedAccountTakesItsForwardingContactsAlong) {
    // Two accounts whose names share the 20 characters their contacts are named after.
    const std::string a = "Alexandra Musterfrau-Schmidt", b = "Alexandra Musterfrau-Meier";
    const std::string prefix = "Alexandra Musterfrau";
    auto ou = dir::GetObject("LDAP://" + slapd->suffix()).Create("organizationalUnit", "ou=kunde.de");
    ou.SetInfo();
    auto kontakt = [&](const std::string& ziel) {
        kwm::AdressStatus s;
        s.varWeiterleitungQuelle = "q@kunde.de";
        kwm::fncWeiterleitungsKontaktAnlegen(t.agent, s, "kunde.de", ziel, prefix);
        return s.varWeiterleitungKontakt;
    };
    auto konto = [&](const std::string& cn, const std::string& weiterleitung) {
        auto u = ou.Create("user", "cn=" + dir::EscapeDnValue(cn));
        u.Put("altRecipient", dn(weiterleitung));
        u.SetInfo();
    };
    const std::string aktuell = kontakt("ziel@extern.example");
    const std::string frueher = kontakt("alt@extern.example");  // left by a former target
    const std::string vonB = kontakt("ziel@extern.example");    // numbered: the name was taken
    ASSERT_EQ(vonB, prefix + "_ziel@extern.example_Forward2");
    konto(a, aktuell);
    konto(b, vonB);
    auto fremd = ou.Create("contact", "cn=" + prefix + "_von Hand_Forward");
    fremd.Put("description", "Kontakt von Hand");
    fremd.SetInfo();

    kwm::prcBenutzerMitKontaktenLoeschen(t.agent, a, "kunde.de");
    struct Case {
        std::string cn;
        bool remains;
    } cases[] = {{a, false}, {aktuell, false}, {frueher, false},
                 {b, true},  {vonB, true},     {prefix + "_von Hand_Forward", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cn);
        bool found = true;
        try {
            object(c.cn);
        } catch (const platform::Error&) {
            found = false;
        }
        EXPECT_EQ(found, c.remains);
    }

    // A second run, the account being gone already, still finds a contact left for it.
    const std::string spaeter = kontakt("neu@extern.example");
    kwm::prcBenutzerMitKontaktenLoeschen(t.agent, a, "kunde.de");
    EXPECT_THROW(object(spaeter), platform::Error);
    EXPECT_NO_THROW(object(vonB));
}

TEST_F(Addresses, HostileDirectoryNameStaysOneNameInEveryPath) {
    const std::string name = "Muster, Hans+1 <x>";
    user(510, "BenutzerNameInAD='" + lit(name) + "'");
    email(510, "hans@kunde.de", "Weiterleitung='ziel@extern.de'");
    provision(510);
    auto u = object(name);
    const std::string contact = "Muster, Hans+1 <x>_ziel@extern.de_Forward";
    EXPECT_EQ(value(object(contact), "targetAddress"), "SMTP:ziel@extern.de");
    // the server keeps the DN in its own escaping; it names the contact all the same
    EXPECT_EQ(dir::GetObject("LDAP://" + value(u, "altRecipient")).Get("cn"), contact);
    EXPECT_EQ(value(u, "deliverAndRedirect"), "FALSE");
}

TEST_F(Addresses, Exchange2007MailboxPhaseMakesNoMailboxOrPersonItself) {
    recordingStarter();
    auto ou = dir::GetObject("LDAP://" + slapd->suffix()).Create("organizationalUnit", "ou=kunde.de");
    ou.SetInfo();
    ou.Create("user", "cn=Hans Muster").SetInfo();
    t.agent.state.Exchange2007 = true;
    user(520);
    email(520, "hans@kunde.de", "Primar=1");
    auto row = select(520);
    kwm::AdressStatus a;
    kwm::prcPostfachEinrichten(t.agent, row, a);
    const Lines lines = t.takeLines();
    EXPECT_FALSE(has(lines, "DUMMY Mail:hmuster@kunde.de"));
    EXPECT_TRUE(has(lines, "New"));
    auto u = object("Hans Muster");
    EXPECT_EQ(value(u, "homeMDB"), "<none>");
    EXPECT_EQ(value(u, "proxyAddresses"), "<none>");
    EXPECT_EQ(a.varProxyAdressen, (Lines{"", "SMTP:hans@kunde.de", "smtp:hmuster@hoster.de"}));
    EXPECT_EQ(readFile(folder / "ExchangeScripts" / "hmuster.pkm"), "SMTP:hans@kunde.de\r\n");
}

TEST_F(Addresses, ContactSaveComparesTheExistingObjectText) {
    auto ou = dir::GetObject("LDAP://" + slapd->suffix());
    auto dup = ou.Create("container", "cn=Users");
    EXPECT_FALSE(kwm::fncKontaktSpeichern(dup));
    auto unsaved = ou.Create("container", "cn=nie-gespeichert");
    auto orphan = unsaved.Create("container", "cn=kind");  // fails for another reason: no parent
    EXPECT_TRUE(kwm::fncKontaktSpeichern(orphan));
}

class CatchAll : public AccountTest {
protected:
    void templates(const std::string& cmd, const std::string& vbs, const std::string& remove) {
        const auto templateFolder = folder / "ExchangeScripts" / "Template";
        std::ofstream(templateFolder / "catchall.cmd", std::ios::binary) << cmd;
        std::ofstream(templateFolder / "catchemail.vbs", std::ios::binary) << vbs;
        std::ofstream(templateFolder / "removecatchall.cmd", std::ios::binary) << remove;
    }
    std::string out(const std::string& name) { return readFile(folder / "ExchangeScripts" / name); }
};

TEST_F(CatchAll, TemplatesAreFilledAndTheFirstScriptStarts) {
    templates(
        "#!/usr/bin/env -S sh\r\n"
        "echo \"1ZUERSETZENDESFELD1.de 1ZUERSETZENDESFELD1 1ZUERSETZENDESFELD1.DE\" > \"$0.ran\" #\r\n",
        "' 1ZUERSETZENDESFELD1\r\nx: domains = Array (1ZUERSETZENDESFELD1.de)\r\n"
        "catchalls = Array (1ZUERSETZENDESFELD1.de) rest\r\n",
        "");
    user(600);
    email(600, "@Example.ORG");
    email(600, "@b.de");
    db->sql("insert into Email set ID=9, Server='elsewhere', Domain='a\"b\nc.de', Email='@zz'");
    ASSERT_TRUE(kwm::fncCatchAllEinrichten(t.agent, "Example.ORG"));
    EXPECT_EQ(out("catchall_example.cmd"),
              "#!/usr/bin/env -S sh\r\n"
              "echo \"example.org example example.DE\" > \"$0.ran\" #\r\n");
    EXPECT_EQ(out("catchemail_example.vbs"),
              "' 1ZUERSETZENDESFELD1\r\n"
              "domains = Array (\"kunde.de\",\"kunde.de\",\"a\"\"b\" & Chr(10) & \"c.de\")\r\n"
              "catchalls = Array (\"smtp:catchall@kunde.de\",\"smtp:catchall@kunde.de\","
              "\"smtp:catchall@a\"\"b\" & Chr(10) & \"c.de\")\r\n");
    EXPECT_EQ(out("removecatchall_example.cmd"), "");
    const auto ran = folder / "ExchangeScripts" / "catchall_example.cmd.ran";
    for (int i = 0; i < 200 && !std::filesystem::exists(ran); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(readFile(ran), "example.org example example.DE\n");
}

TEST_F(CatchAll, NamesAndRefusals) {
    EXPECT_EQ(kwm::fncPlatzhalterErsetzen("1ZUERSETZENDESFELD1.de 1ZUERSETZENDESFELD1", "a", "a.de"),
              "a.de a");
    EXPECT_EQ(kwm::fncPlatzhalterErsetzen("x1ZUERSETZENDESFELD1.DE", "a", "a.de"), "xa.DE");
    templates("echo 1ZUERSETZENDESFELD1\r\n", "", "");
    user(610);
    email(610, "@nodot");
    // a name without a dot is its own short name; the start fails (no interpreter line)
    EXPECT_THROW(kwm::fncCatchAllEinrichten(t.agent, "NoDot"), platform::Error);
    EXPECT_EQ(out("catchall_nodot.cmd"), "echo nodot\r\n");
    for (const char* hostile : {"a&b.de", "x\"y.de", "%PATH%.de", "../up.de", "a b.de", "a\r\nb.de"}) {
        EXPECT_FALSE(kwm::fncCatchAllEinrichten(t.agent, hostile)) << hostile;
    }
    std::filesystem::remove(folder / "ExchangeScripts" / "Template" / "catchemail.vbs");
    EXPECT_THROW(kwm::fncCatchAllEinrichten(t.agent, "kunde.de"), platform::Error);
}

}  // namespace
