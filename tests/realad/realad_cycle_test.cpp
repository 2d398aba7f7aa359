// Whole cycles of the built KWM and PXR against a private Samba AD DC over LDAPS with its
// certificate checked, MariaDB and the WebDAV store in the same network namespace; then the
// directory as its users see it.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <set>
#include <thread>

#include "agent/core/password_encoding.h"
#include "agent/core/settings.h"
#include "platform/directory/directory.h"
#include "platform/directory/security_descriptor.h"
#include "platform/text/cp1252.h"
#include "tests/mariadb/mariadb_server.h"
#include "tests/samba/samba_server.h"
#include "tests/webdav/webdav_server.h"

namespace dir = platform::directory;
using namespace ravelin::test;

namespace {

// The same name goes to the Samba set-up, into the agent's ini and into each name built by
// lists(); all three have to agree.
const std::string kOrg = "Hosting AG";
const std::string kTop = "mail.example.test";  // domain of the standard addresses

// Serves as input and as expectation: insertRows() writes the database rows from it and the tests
// compare the directory with it. Missing values are empty strings, not null, because the code
// tests the first character, as in *a.forwardTo.
struct Account {
    const char* domain;
    const char* cn;
    const char* login;
    const char* clearPassword;  // empty: the agent generates one (the row's code is not a code)
    bool disabled;
    const char* forwardTo;  // empty: no forwarding
    bool keepCopy;
    std::vector<std::string> addresses;  // the first is the primary one
};

// The rows cover forwarding with a copy, a disabled account, forwarding without a copy, and a
// generated password. Their number, 4, also stands as text in runKwm() and in the public folder
// test, so a new row changes those too.
const Account kAccounts[] = {
    {"kunde-eins.test", "Anna Muster", "anna.muster", "Anna-Blume-17", false, "anna@extern.example", true,
     {"anna@kunde-eins.test", "info@kunde-eins.test"}},
    {"kunde-eins.test", "Bernd Sperre", "bernd.sperre", "Bernd-Brot-17", true, "", false,
     {"bernd@kunde-eins.test"}},
    {"kunde-zwei.test", "Clara Weiter", "clara.weiter", "Clara-Kalk-17", false, "clara@extern.example", false,
     {"clara@kunde-zwei.test"}},
    {"kunde-zwei.test", "David Neu", "david.neu", "", false, "", false, {"david@kunde-zwei.test"}},
};
// Has to name each domain used in kAccounts: the snapshots and the tests for each customer loop
// over this list, not over the accounts.
const char* const kDomains[] = {"kunde-eins.test", "kunde-zwei.test"};

// Quotes a value for SQL by doubling each single quote: O'Neil becomes 'O''Neil'.
std::string sqlText(const std::string& v) {
    std::string out = "'";
    for (char c : v) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

// One run of a built program in the background, its console mirrored into a file.
class Program {
public:
    // The old output goes before the fork, so waitFor() cannot count lines of an earlier run. The
    // child inherits the environment as it is now, so prepareAgent() has to come first.
    Program(const std::string& path, const std::filesystem::path& out) : out_(out) {
        std::filesystem::remove(out);
        pid_ = fork();
        if (pid_ == 0) {
            FILE* f = std::fopen(out.c_str(), "w");
            // Descriptors 1 and 2 share one open file and so one write position; standard output
            // and errors do not overwrite each other.
            if (f) dup2(fileno(f), 1), dup2(fileno(f), 2);
            execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
            // Reached only when execl fails. _exit leaves out the exit handlers and unwritten
            // stdio buffers copied from the test process; waitFor() then sees the child end and
            // returns false.
            _exit(127);
        }
    }
    ~Program() { stop(); }
    std::string output() const { return readFile(out_); }
    // Waits until the console shows `line` `times` times; false at the deadline or when it ended.
    bool waitFor(const std::string& line, int times, int seconds) {
        // The steady clock keeps the deadline right when the system time is changed during the
        // wait.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            const std::string text = output();
            int n = 0;
            // Counts from the start of the whole file on each pass, so `times` means the total
            // since the program started, not new lines since the last call.
            for (auto p = text.find(line); p != std::string::npos; p = text.find(line, p + 1)) ++n;
            if (n >= times) return true;
            if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == pid_) {
                // The child has been reaped here and its PID may be given to another process, so
                // stop() must not signal it any more.
                pid_ = -1;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    // Asks with SIGTERM first and polls 100 times at 50 ms, about five seconds, before it forces
    // the end. Can be called again: once pid_ is -1 it returns at once, which the destructor
    // relies on after an explicit stop().
    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        for (int i = 0; i < 100 && waitpid(pid_, nullptr, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // waitpid gives 0 only while the child still runs. If the loop has already reaped it, the
        // call gives -1 and no SIGKILL is sent. After SIGKILL the blocking wait leaves no zombie.
        if (waitpid(pid_, nullptr, WNOHANG) == 0) kill(pid_, SIGKILL), waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    std::filesystem::path out_;
    pid_t pid_ = -1;
};

// What a second cycle must leave as it is: every entry, the access lists of the global address
// lists, the groups' members and the accounts' addresses.
struct Snapshot {
    std::set<std::string> entries;
    // Keyed by the customer's domain. The entries are kept as a vector, so a changed order counts
    // as a change as well as a changed entry.
    std::map<std::string, std::vector<dir::Ace>> aces;
    // Keyed by distinguished name: members of a group, proxy addresses of an account, or the list
    // of global address lists.
    std::map<std::string, dir::Values> values;
    bool operator==(const Snapshot&) const = default;
};

// Both cycles run once, in SetUpTestSuite(), and the tests then only read. They therefore see the
// directory as the second cycle left it; the state after the first survives only in `first`.
class RealAd : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Has to be the first server: start() moves this process into its own network namespace,
        // and only sockets and children made afterwards belong to it. The non-empty mail server
        // name also switches on the mail extension.
        samba = std::make_unique<SambaServer>(SambaServer::Options{computerName(), kOrg});
        if (!samba->start()) {
            // Copied before the reset, because the text belongs to the server object. The empty
            // pointer is what SetUp() takes as the sign to skip; an exception from start() makes
            // the suite fail instead.
            reason = samba->reason();
            samba.reset();
            return;
        }
        // the agent and this test trust the domain's own CA only, and check the name
        setenv("LDAPTLS_CACERT", samba->caFile().c_str(), 1);
        setenv("LDAPTLS_REQCERT", "demand", 1);
        // libldap also looks for an ldaprc in the home directory, so a developer's own settings
        // stay out of the run.
        setenv("HOME", work->path().c_str(), 1);
        // Base, administrator and password file come from what the start script printed, so this
        // works only after start().
        samba->exportEnvironment("ldaps://127.0.0.1/");
        db = std::make_unique<MariaDbServer>();
        db->exportEnvironment();
        dav = std::make_unique<WebDavServer>();
        ASSERT_TRUE(dav->start()) << dav->reason();
        // The ini needs the database's host and login and the store's port and password, so both
        // servers have to exist by now.
        prepareAgent();

        runKwm(true);
        runPxr(true);
        // Taken before the rows are queued again; otherwise there would be nothing to compare the
        // second cycle with.
        first = snapshot();
        // the same rows once more, as the front end queues them again
        db->sql("update User set Angelegt=NULL, OrdnerRechteAngelegt=NULL where Beschreibung='Test'");
        runKwm(false);
        runPxr(false);
        second = snapshot();
    }
    static void TearDownTestSuite() {
        adminSession.reset();  // its connection closes while the server still runs
        dav.reset();
        db.reset();
        samba.reset();
    }
    // A skip in SetUp() keeps the test body from running, so the tests can use samba without
    // checking the pointer.
    void SetUp() override {
        if (!samba) GTEST_SKIP() << "no Samba AD DC: " << reason;
    }

    // the name the agent takes for this computer, without a registry value of its own
    static std::string computerName() {
        // The zeroed buffer and the length less one keep a terminator at the end even if
        // gethostname cuts a long name.
        char host[256] = {};
        gethostname(host, sizeof host - 1);
        return host;
    }
    static std::string base() { return samba->base(); }
    static std::string exchange() { return "CN=Microsoft Exchange,CN=Services,CN=Configuration," + base(); }
    static std::string lists() { return "CN=Address Lists Container,CN=" + kOrg + "," + exchange(); }
    // For kunde-eins.test this gives CN=kunde-eins.test,CN=All Global Address Lists,CN=Address
    // Lists Container,CN=Hosting AG and then the exchange() path.
    static std::string gal(const std::string& d) { return "CN=" + d + ",CN=All Global Address Lists," + lists(); }
    // The group stands directly under the domain's base, not in the customer's unit as the
    // accounts do.
    static std::string group(const std::string& d) { return "CN=" + d + "-Sicherheitsgruppe," + base(); }
    static std::string accountDn(const Account& a) {
        return "CN=" + std::string(a.cn) + ",OU=" + a.domain + "," + base();
    }

    // Lays out the folders, the environment and the ini that both programs inherit at their fork.
    // The variables are set before the registry value at the end, which this process writes
    // itself.
    static void prepareAgent() {
        const auto folder = work->path() / "program";
        std::filesystem::create_directories(folder);
        std::filesystem::create_directories(work->path() / "registry");
        std::filesystem::create_directories(work->path() / "run");
        // The XDG rules ask for a runtime folder that only its owner can enter, mode 0700.
        std::filesystem::permissions(work->path() / "run", std::filesystem::perms::owner_all);
        setenv("KWM_PROGRAM_DIR", folder.c_str(), 1);
        setenv("RAVELIN_REGISTRY_DIR", (work->path() / "registry").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (work->path() / "run").c_str(), 1);
        setenv("KWM_PAUSE_SCALE", "0.001", 1);
        setenv("KWM_CONSOLE_ECHO", "1", 1);
        // Qt's offscreen platform needs no display server.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        const std::string ini = "[Ravelin]\r\nDatenbankServerIP=" + db->host() +
                                "\r\nDatenbankServerBenutzername=" + db->user() +
                                "\r\nDatenbankServerPasswort=" + db->password() +
                                "\r\nODBCTreiberName=KWM\r\nExchangeServerIP=127.0.0.1\r\n"
                                "ExchangeAdministratorName=Administrator\r\nExchangeAdministratorPasswort=" +
                                dav->password() + "\r\nExchangeOrganisation=" + kOrg +
                                "\r\nTopLevelDomainNameFuerStandardMail=" + kTop +
                                "\r\nEmpfaengerrichtlinienPasswort=" + samba->password() +
                                "\r\nExchangeVollst\u00e4ndigerDomainName=example.test\r\n"
                                "[Installation]\r\nWebStorePort=" +
                                std::to_string(dav->port()) + "\r\n";
        // The conversion turns the ä of ExchangeVollständigerDomainName from the two UTF-8 bytes
        // C3 A4 into the single byte E4.
        std::ofstream(folder / "Ravelin.ini", std::ios::binary) << platform::text::utf8ToCp1252(ini);
        // the first start's question, answered beforehand: an English mail server
        kwm::RegistryStringSchreiben("Software\\Ravelin\\InstallV", kwm::WrapCrypt("True", "c", false));
    }

    // Sends all rows as one batch: @id and LAST_INSERT_ID() belong to one database connection, so
    // the Email rows have to follow their User row on the same one.
    static void insertRows() {
        std::string sql;
        for (const auto& a : kAccounts) {
            const std::string name(a.cn);
            // Splits at the first space: "Anna Muster" gives Anna and Muster. Without a space,
            // find gives npos, npos + 1 wraps to 0, and the whole name becomes both first and last
            // name.
            const std::string first = name.substr(0, name.find(' ')), last = name.substr(name.find(' ') + 1);
            // a stored code that is none makes the agent generate the password and store its code
            const std::string password = *a.clearPassword ? "NULL" : sqlText("neu");
            sql += "INSERT INTO `User` (Server, DomainInExchange, Domain, BenutzerNameInAD, Vorname, Nachname,"
                   " AngezeigterName, KontoAnmeldeName, Beschreibung, clearPassword, Passwort, "
                   "AccountIstDeaktiviert) VALUES ('127.0.0.1', " + sqlText(a.domain) + ", " + sqlText(a.domain) + ", " +
                   sqlText(name) + ", " + sqlText(first) + ", " + sqlText(last) + ", " + sqlText(name) + ", " +
                   sqlText(a.login) + ", 'Test', " + (*a.clearPassword ? sqlText(a.clearPassword) : "NULL") +
                   ", " + password + ", " + (a.disabled ? "1" : "0") + ");\nSET @id = LAST_INSERT_ID();\n";
            for (size_t i = 0; i < a.addresses.size(); ++i) {
                const bool forward = i == 0 && *a.forwardTo;
                sql += "INSERT INTO Email (ID, Email, Primar, Domain, Server, Weiterleitung, "
                       "WeiterleitungUndEmpfaenger) VALUES (@id, " + sqlText(a.addresses[i]) + ", " + (i == 0 ? "1" : "0") + ", " +
                       sqlText(a.domain) + ", '127.0.0.1', " + (forward ? sqlText(a.forwardTo) : "NULL") + ", " +
                       (forward && a.keepCopy ? "'True'" : "'False'") + ");\n";
            }
        }
        db->sql(sql);
    }

    // The first run has to add the rows while KWM is already running, since the table does not
    // exist before. The second run finds them there and must not insert them again.
    static void runKwm(bool firstRun) {
        Program kwm(KWM_PROGRAM, work->path() / (firstRun ? "kwm1.out" : "kwm2.out"));
        if (firstRun) {
            // KWM makes the schema at its start; the rows come before its first tick
            for (int i = 0; i < 100; ++i) {
                // The query throws as long as the table is missing. After 100 tries, about ten
                // seconds of pauses, the loop gives up and the insert itself reports the error.
                try {
                    db->sql("SELECT 1 FROM `User` LIMIT 1");
                    break;
                } catch (const std::exception&) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
            }
            insertRows();
        }
        const bool ended = kwm.waitFor("Ende der Abarbeitung", 1, 90);
        // Stopped before the output is read for the last time, so the text is complete and KWM no
        // longer runs when PXR starts.
        kwm.stop();
        // Added before the assertions, because a failed ASSERT leaves this function at once.
        kwmConsole += kwm.output();
        ASSERT_TRUE(ended) << kwm.output();
        // The 4 is the number of kAccounts. In the second run it also shows that the reset rows
        // were picked up again.
        ASSERT_NE(kwm.output().find("Gefundene Datens\u00e4tze: 4"), std::string::npos) << kwm.output();
    }

    // Inserts nothing and works on the rows that runKwm() left, so it has to follow it in each
    // cycle.
    static void runPxr(bool firstRun) {
        Program pxr(PXR_PROGRAM, work->path() / (firstRun ? "pxr1.out" : "pxr2.out"));
        const bool ended = pxr.waitFor("Ende der Abarbeitung", 1, 90);
        pxr.stop();
        pxrConsole += pxr.output();
        ASSERT_TRUE(ended) << pxr.output();
    }

    // Opened at the first use and then shared by the snapshots and the tests, until
    // TearDownTestSuite() closes it.
    static dir::Session& admin() {
        if (!adminSession)
            adminSession = std::make_unique<dir::Session>(
                dir::Settings{"ldaps://127.0.0.1/", samba->adminDn(), samba->password()});
        return *adminSession;
    }
    static dir::Object object(const std::string& dn) { return admin().GetObject("LDAP://" + dn); }
    // A missing entry, a missing attribute and a refused read all come back as an empty list.
    // Tests that need the entry to exist ask object() instead.
    static dir::Values values(const std::string& dn, const std::string& attribute) {
        try {
            return object(dn).GetEx(attribute);
        } catch (const platform::Error&) {
            return {};
        }
    }
    static std::string one(const std::string& dn, const std::string& attribute) {
        const auto v = values(dn, attribute);
        return v.empty() ? std::string() : v.front();
    }

    static Snapshot snapshot() {
        Snapshot s;
        // Active Directory keeps the configuration in a partition of its own, which a subtree
        // search from the domain's base does not return, so exchange() is searched separately.
        for (const std::string& root : {base(), exchange()}) {
            const auto rs = admin().Query("<LDAP://" + root + ">;(objectClass=*);distinguishedName;subtree");
            for (size_t i = 0; i < rs.rows.size(); ++i) s.entries.insert(rs.value(i, "distinguishedName"));
        }
        for (const char* d : kDomains) {
            auto list = object(gal(d));
            // A descriptor without an access list is recorded as an empty one.
            s.aces[d] = dir::ReadSecurityDescriptor(list).dacl.value_or(dir::Acl{}).aces;
            s.values[group(d)] = values(group(d), "member");
        }
        for (const auto& a : kAccounts) s.values[accountDn(a)] = values(accountDn(a), "proxyAddresses");
        s.values[exchange()] = values(exchange(), "globalAddressList");
        return s;
    }

    // The password the account should have: the row's own, or the generated one from its code.
    static std::string passwordOf(const Account& a) {
        if (*a.clearPassword) return a.clearPassword;
        // The client's output ends with a newline, which is cut off before the code is decoded.
        const std::string code = db->sql("select Passwort from User where KontoAnmeldeName=" + sqlText(a.login));
        return kwm::WrapCrypt(code.substr(0, code.find('\n')), "d", true);
    }

    // True only if the account can bind and then read a display name. A failed bind gives false as
    // well, so a false result means something only beside a true one for the same account.
    static bool canRead(const Account& who, const std::string& dn) {
        // A new session without credentials for each call, so that the administrator's rights
        // cannot answer for the user.
        dir::Session own(dir::Settings{"ldaps://127.0.0.1/", "", ""});
        try {
            return !own.OpenDSObject("LDAP://" + dn, std::string("RAVELIN\\") + who.login, passwordOf(who))
                        .Get("displayName")
                        .empty();
        } catch (const platform::Error&) {
            return false;
        }
    }

    // Created before the suite starts and removed at the end of the process, after
    // TearDownTestSuite() has stopped the servers that are used with it.
    static inline std::unique_ptr<TempFolder> work = std::make_unique<TempFolder>("ravelin-realad");
    static inline std::unique_ptr<SambaServer> samba;
    static inline std::unique_ptr<MariaDbServer> db;
    static inline std::unique_ptr<WebDavServer> dav;
    static inline std::unique_ptr<dir::Session> adminSession;
    static inline std::string reason, kwmConsole, pxrConsole;
    static inline Snapshot first, second;
};

TEST_F(RealAd, AccountsStandInTheirCustomersUnitWithASid) {
    for (const auto& a : kAccounts) {
        SCOPED_TRACE(a.login);
        auto u = object(accountDn(a));
        EXPECT_EQ(u.Get("sAMAccountName"), a.login);
        // rfind with position 0 tests for a prefix; S-1-5-21- begins the SIDs that a domain gives
        // to its accounts.
        EXPECT_EQ(dir::Sid::decode(u.Get("objectSid")).toString().rfind("S-1-5-21-", 0), 0u);
        EXPECT_EQ(u.AccountDisabled(), a.disabled);
    }
}

TEST_F(RealAd, EachAccountBindsWithItsPasswordAndTheDisabledOneIsRefused) {
    for (const auto& a : kAccounts) {
        SCOPED_TRACE(a.login);
        const std::string password = passwordOf(a);
        // Matters most for the generated password: an empty or cut code would otherwise show up
        // only as a refused bind.
        ASSERT_EQ(password.size() >= 8, true) << "no password for " << a.login;
        dir::Session own(dir::Settings{"ldaps://127.0.0.1/", "", ""});
        // 0 means the bind succeeded. The disabled account has to get the same error as a wrong
        // password, although its password is right.
        const long rc = errorNumberOf([&] { own.OpenDSObject("LDAP://" + base(), a.login, password); });
        EXPECT_EQ(rc, a.disabled ? dir::E_LOGON_FAILURE : 0);
        if (!a.disabled) {
            // The counter-check: one more character must be refused, which shows that the server
            // really compares the password.
            EXPECT_EQ(errorNumberOf([&] { own.OpenDSObject("LDAP://" + base(), a.login, password + "x"); }),
                      dir::E_LOGON_FAILURE);
        }
    }
}

TEST_F(RealAd, AddressesHaveOnePrimaryAndTheStandardAddress) {
    for (const auto& a : kAccounts) {
        SCOPED_TRACE(a.login);
        const auto proxies = values(accountDn(a), "proxyAddresses");
        EXPECT_EQ(std::count_if(proxies.begin(), proxies.end(),
                                [](const std::string& p) { return p.rfind("SMTP:", 0) == 0; }),
                  1);
        EXPECT_NE(std::find(proxies.begin(), proxies.end(), "SMTP:" + a.addresses.front()), proxies.end());
        for (size_t i = 1; i < a.addresses.size(); ++i)
            EXPECT_NE(std::find(proxies.begin(), proxies.end(), "smtp:" + a.addresses[i]), proxies.end());
        EXPECT_NE(std::find(proxies.begin(), proxies.end(), "smtp:" + std::string(a.login) + "@" + kTop),
                  proxies.end());
        EXPECT_EQ(one(accountDn(a), "mail"), a.addresses.front());
        EXPECT_FALSE(one(accountDn(a), "homeMDB").empty());
    }
}

TEST_F(RealAd, ForwardingGoesToAContactOfTheUnit) {
    for (const auto& a : kAccounts) {
        SCOPED_TRACE(a.login);
        const std::string target = one(accountDn(a), "altRecipient");
        if (!*a.forwardTo) {
            EXPECT_EQ(target, "");
            continue;
        }
        const std::string contact = "CN=" + std::string(a.cn).substr(0, 20) + "_" +
                                    std::string(a.forwardTo).substr(0, 20) + "_Forward,OU=" + a.domain + "," + base();
        EXPECT_EQ(target, contact);
        EXPECT_EQ(object(contact).Class(), "contact");
        EXPECT_EQ(one(contact, "targetAddress"), "SMTP:" + std::string(a.forwardTo));
        // LDAP writes booleans as the words TRUE and FALSE.
        EXPECT_EQ(one(accountDn(a), "deliverAndRedirect"), a.keepCopy ? "TRUE" : "FALSE");
    }
}

TEST_F(RealAd, EachCustomerHasItsGroupListsBookAndPolicy) {
    for (const char* d : kDomains) {
        SCOPED_TRACE(d);
        const std::string cn = std::string("CN=") + d + ",";
        EXPECT_EQ(object(cn + "CN=All Address Lists," + lists()).Class(), "addressBookContainer");
        EXPECT_EQ(object(cn + "CN=Offline Address Lists," + lists()).Class(), "msExchOAB");
        EXPECT_EQ(object(cn + "CN=Recipient Policies,CN=" + kOrg + "," + exchange()).Class(), "msExchRecipientPolicy");
        EXPECT_EQ(one(gal(d), "displayName"), d);
        const auto gals = values(exchange(), "globalAddressList");
        EXPECT_NE(std::find(gals.begin(), gals.end(), gal(d)), gals.end());
        // the group holds the accounts of the other customers
        const auto members = values(group(d), "member");
        // For kunde-eins.test these are Clara and David, for kunde-zwei.test Anna and Bernd.
        // Compared as sets, since the directory promises no order of members.
        std::set<std::string> expected;
        for (const auto& a : kAccounts)
            if (std::string(a.domain) != d) expected.insert(accountDn(a));
        EXPECT_EQ(std::set<std::string>(members.begin(), members.end()), expected);
    }
    for (const auto& a : kAccounts)
        EXPECT_EQ(one(accountDn(a), "msExchQueryBaseDN"), "OU=" + std::string(a.domain) + "," + base()) << a.login;
}

TEST_F(RealAd, GlobalListDeniesItsGroupBeforeAnyAllowAndHidesItFromTheOtherCustomer) {
    for (const char* d : kDomains) {
        SCOPED_TRACE(d);
        auto list = object(gal(d));
        const auto aces = dir::ReadSecurityDescriptor(list).dacl.value_or(dir::Acl{}).aces;
        const dir::Sid sid = dir::Sid::decode(one(group(d), "objectSid"));
        const auto deny = std::find_if(aces.begin(), aces.end(), [&](const dir::Ace& e) {
            return e.isDeny() && e.trustee == sid && e.mask == dir::ADS_RIGHT_FULL_CONTROL;
        });
        ASSERT_NE(deny, aces.end());
        const auto allow = std::find_if(aces.begin(), aces.end(), [](const dir::Ace& e) { return !e.isDeny(); });
        // Access entries are evaluated in order, so a deny behind a matching allow would come too
        // late. With no allow at all, `allow` is the end and the check still holds.
        EXPECT_LT(deny - aces.begin(), allow - aces.begin());
    }
    for (const auto& a : kAccounts) {
        // A disabled account cannot bind, so canRead() would give false even for its own list.
        if (a.disabled) continue;
        SCOPED_TRACE(a.login);
        // Anna must read the list of kunde-eins.test and not that of kunde-zwei.test; the first
        // also proves that her bind works.
        for (const char* d : kDomains) EXPECT_EQ(canRead(a, gal(d)), std::string(d) == a.domain) << d;
    }
}

TEST_F(RealAd, PublicFoldersGetTheirRightsThroughAllUsers) {
    std::set<std::string> folders;
    for (const auto& e : std::filesystem::directory_iterator(dav->store())) folders.insert(e.path().filename());
    for (const char* d : kDomains) {
        // the folder address has a backslash after "/public/", which the store keeps in the name
        EXPECT_TRUE(folders.count(d) || folders.count(std::string("\\") + d)) << d;
    }
    EXPECT_NE(pxrConsole.find("Adressbookname:All Users"), std::string::npos) << pxrConsole;
    EXPECT_NE(pxrConsole.find("Set permission on public folder for this user only."), std::string::npos);
    EXPECT_EQ(db->sql("select count(*) from User where Beschreibung='Test' and OrdnerRechteAngelegt='True'"), "4\n");
}

TEST_F(RealAd, ASecondCycleOnTheSameRowsChangesNothing) {
    // Two empty snapshots would be equal as well, so the first one has to hold something.
    EXPECT_FALSE(first.entries.empty());
    // Compared part by part, so that a failure tells which part has changed.
    EXPECT_EQ(second.entries, first.entries);
    EXPECT_EQ(second.aces, first.aces);
    EXPECT_EQ(second.values, first.values);
}

}  // namespace
