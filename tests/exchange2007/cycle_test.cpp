// The built KWM on a directory with an Exchange 2007 organisation (no first-version servers): one
// work cycle over rows of two customers, the management shell played by exchange2007_shell. What
// the cycle left in the directory and the database, and every script it handed to the shell, read
// with the shell's quoting rules, against the rows' values.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "agent/core/password_encoding.h"
#include "agent/core/settings.h"
#include "platform/directory/directory.h"
#include "platform/text/cp1252.h"
#include "tests/agent/agent_fixture.h"
#include "tests/exchange2007/powershell.h"
#include "tests/exchange2007/shell_standin.h"

namespace fs = std::filesystem;
namespace dir = platform::directory;
namespace ps = ravelin::test::ps;
using ravelin::test::readFile;

namespace {

// Customer A owns rows 101 and 102, customer B rows 103 and 104. The expected lookups further down
// rest on A's rows having the lower IDs.
const std::string kDomainA = "kunde-eins.test";
// Domains are DNS names (a row with any other is refused before any script); the shells' special
// characters come with the names, logins and passwords.
const std::string kDomainB = "o-neil_b.test";
// The trailing comma lets the directory suffix follow directly, both in the LDIF text and in
// galDn().
const std::string kOrg = "CN=First Organization,CN=Microsoft Exchange,CN=Services,CN=Configuration,";

// Becomes one record of the `email` table, tied to its user by ID. An empty forwardTo is stored as
// NULL and keepCopy as the text 'True' or 'False'.
struct Address {
    std::string email;
    bool primary = false;
    std::string forwardTo;
    bool keepCopy = false;
};

// Source of both the database records and the expected results. The checks read addresses.front()
// as the principal name, the mail value and the only forwarding, so the primary address must come
// first and a forwarding belongs on it.
struct Row {
    int id;
    std::string domain, vorname, nachname, anzeige, login, clearPassword;
    std::vector<Address> addresses;
    bool disabled = false;
    // Order: MailboxStoreQuota, MailboxOverQuotaLimit, MailboxHardLimit. They are expected back as
    // the warning, send and send-and-receive quotas, in that order.
    std::string quota[3] = {"1000000", "1000000", "1000000"};
    std::string adName() const { return vorname + nachname; }  // the name New-mailbox gives the account
};

// Row 102 has three different quotas so that swapped limits show up; the others share one value.
// IDs must rise in list order, since the expected scripts depend on which row came earlier.
const std::vector<Row> kRows = {
    {101, kDomainA, "Anna", "Muster", "Anna Muster", "anna", "Gr8'pw$x",
     {{"anna@" + kDomainA, true, "", false}, {"info@" + kDomainA, false, "", false}}},
    {102, kDomainA, "Jean-Luc", "O'Brien $(x) `t\u2019s", "B\u00fcro \"Nord\" $env:x \u2018q\u2019", "o.brien",
     "a'b$c\"d`",  // quotes, dollar and backtick of both shells, in eight characters
     {{"jl@" + kDomainA, true, "extern@example.org", true}},
     false,
     {"250000", "300000", "350000"}},
    {103, kDomainB, "Cara", "Neil", "Cara Neil", "cara", "",  // a generated password
     {{"cara@" + kDomainB, true, "weiter@example.net", false}},
     true},
    {104, kDomainB, "Dirk", "Dollar$", "Dirk $Dollar", "dirk$1", "Zz9`Zz9`", {{"dirk@" + kDomainB, true, "", false}}},
};

// Makes a quoted SQL literal by doubling quotes and backslashes: O'Brien becomes 'O''Brien'.
// Without it the names and passwords chosen here would end the literal early.
std::string sqlText(const std::string& v) {
    std::string out = "'";
    for (char c : v) {
        if (c == '\'' || c == '\\') out += c;
        out += c;
    }
    return out + "'";
}

// One recorded start: its batch file and the lines the shell was given.
struct Start {
    // File name taken from the recorded arguments; it also names the copy of the batch file in the
    // record folder.
    std::string batch;
    std::string script;  // "" for a direct command
    std::vector<std::string> lines;
    // Content of the recorded ".mode" file, such as "600" and a newline; stays empty for a direct
    // command.
    std::string scriptMode;
};

// A parsed command in one comparable line: name, then the named parameters in name order and the
// other words, each value as the shell reads it.
std::string canonical(const ps::Command& c) {
    // An unquoted name is lowered because the shell ignores its case; a quoted one keeps its case
    // and gets brackets. The assigned variable keeps its spelling, which is why one expected
    // script has both "$Temp = " and "$temp.emailaddresses.add".
    std::string out = (c.assignedTo.empty() ? "" : c.assignedTo + " = ") +
                      (c.nameQuoted ? "[" + c.name + "]" : ps::lower(c.name));
    // Brackets make the limits of a value visible, so a lost or added blank makes a difference.
    // Positional words go before all named parameters, wherever they stood in the line.
    for (const auto& p : c.positional) out += " [" + p + "]";
    for (const auto& [k, v] : c.params) out += " -" + k + "=[" + v + "]";
    if (!c.redirectedTo.empty()) out += " > [" + c.redirectedTo + "]";
    return out;
}

std::string canonicalLine(const std::string& line) { return canonical(ps::command(line)); }

class Exchange2007Cycle : public ravelin::test::AgentTest {
protected:
    void SetUp() override {
        AgentTest::SetUp();
        // A skip in the base SetUp() only leaves that function, so the rest of this one has to be
        // stopped here.
        if (IsSkipped()) return;
        const fs::path ldif = program.path() / "org2007.ldif";
        {
            // The enclosing block closes the stream, so the file is completely written before the
            // directory server loads it.
            std::ofstream out(ldif);
            // Takes the relative name with its trailing comma and cuts the cn out of it: for
            // "CN=All Address Lists,CN=Address Lists Container," the first comma is at 20, so 17
            // characters from position 3 give "All Address Lists".
            auto entry = [&](const std::string& rdn, const std::string& cls) {
                out << "dn: " << rdn << kOrg << "@SUFFIX@\nobjectClass: " << cls << "\ncn: "
                    << rdn.substr(3, rdn.find(',') - 3) << "\nobjectCategory: " << cls << "\n\n";
            };
            // Written by hand because its relative part is empty and the cut in entry() would
            // throw. Parents come before children throughout, as a directory needs them in place
            // first.
            out << "dn: " << kOrg << "@SUFFIX@\nobjectClass: msExchOrganizationContainer\ncn: First Organization\n"
                << "objectCategory: msExchOrganizationContainer\n\n";
            entry("CN=Address Lists Container,", "msExchContainer");
            entry("CN=All Address Lists,CN=Address Lists Container,", "addressBookContainer");
            entry("CN=All Global Address Lists,CN=Address Lists Container,", "addressBookContainer");
            entry("CN=Default Global Address List,CN=All Global Address Lists,CN=Address Lists Container,",
                  "addressBookContainer");
            entry("CN=Offline Address Lists,CN=Address Lists Container,", "addressBookContainer");
        }
        ASSERT_TRUE(useDirectory({.organisation = "", .server = "", .ldif = {ldif}, .sizeLimit = 0}))
            << slapd->reason();
        // The same address stands in the Server column of every user and email record inserted
        // below.
        ini["ExchangeServerIP"] = "10.0.0.5";
        ini["ExchangeOrganisation"] = "First Organization";
        ini["TopLevelDomainNameFuerStandardMail"] = "example.test";
        writeIni();
        connectAgent();
        // the one-time question of the first start, answered beforehand
        kwm::RegistryStringSchreiben("Software\\Ravelin\\InstallV", kwm::WrapCrypt("True", "c", false));

        fs::create_directories(program.path() / "ExchangeScripts");
        fs::copy_file(RAVELIN_SHELL_STANDIN, program.path() / "ExchangeScripts" / "64bitShellStart.exe");
        fs::create_directories(records.path());

        // Each row's domain fills both DomainInExchange and Domain. An empty password is stored as
        // NULL, which makes row 103 the case where the program has to generate one.
        for (const auto& r : kRows) {
            db->sql("INSERT INTO `User` (ID, Server, DomainInExchange, Domain, BenutzerNameInAD, Vorname, Nachname, "
                    "AngezeigterName, KontoAnmeldeName, Beschreibung, clearPassword, AccountIstDeaktiviert, "
                    "MailboxStoreQuota, MailboxOverQuotaLimit, MailboxHardLimit) VALUES (" +
                    std::to_string(r.id) + ",'10.0.0.5'," + sqlText(r.domain) + "," + sqlText(r.domain) + "," +
                    sqlText(r.adName()) + "," + sqlText(r.vorname) + "," + sqlText(r.nachname) + "," +
                    sqlText(r.anzeige) + "," + sqlText(r.login) + ",'Test'," +
                    (r.clearPassword.empty() ? "NULL" : sqlText(r.clearPassword)) + "," + (r.disabled ? "1" : "0") +
                    "," + r.quota[0] + "," + r.quota[1] + "," + r.quota[2] + ")");
            for (const auto& a : r.addresses) {
                db->sql("INSERT INTO `email` (ID, Email, Primar, Domain, Server, Weiterleitung, "
                        "WeiterleitungUndEmpfaenger) VALUES (" +
                        std::to_string(r.id) + "," + sqlText(a.email) + "," + (a.primary ? "1" : "0") + "," +
                        sqlText(r.domain) + ",'10.0.0.5'," + (a.forwardTo.empty() ? "NULL" : sqlText(a.forwardTo)) +
                        "," + (a.keepCopy ? "'True'" : "'False'") + ")");
            }
        }
    }

    /// Runs the built KWM until its first work cycle has ended; its console (mirrored) comes back.
    /// The work timer starts that cycle 10 s after the start.
    std::string runOneCycle() {
        const fs::path out = program.path() / "stdout.txt";
        // The variables are set before the fork, because the child takes over the environment as
        // it is at that moment.
        setenv("KWM_PAUSE_SCALE", "0.05", 1);  // the shell's answers must be there within the pauses
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("KWM_CONSOLE_ECHO", "1", 1);
        setenv(ravelin::test::standin::kRecordDirVariable, records.path().c_str(), 1);
        fs::create_directories(program.path() / "run");
        // Qt expects the runtime folder to be accessible to its owner alone.
        fs::permissions(program.path() / "run", fs::perms::owner_all);
        setenv("XDG_RUNTIME_DIR", (program.path() / "run").c_str(), 1);
        const pid_t pid = fork();
        if (pid == 0) {
            const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            // Both streams share one open file and thus one write position, so errors appear in
            // the text where they happened and do not overwrite normal output.
            dup2(fd, 1);
            dup2(fd, 2);
            execl(RAVELIN_KWM, RAVELIN_KWM, static_cast<char*>(nullptr));
            // If the program cannot be started, the child leaves without running the test
            // process's exit handlers. The parent's loop notices the ended child and returns.
            _exit(127);
        }
        // Upper limit for the start delay and the whole cycle. On expiry the text so far is
        // returned, and the caller's check for the end line fails.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(150);
        std::string text;
        while (std::chrono::steady_clock::now() < deadline) {
            text = readFile(out);
            if (text.find("Ende der Abarbeitung") != std::string::npos) break;
            // an error that ends a cycle ends it without its last line; the next one begins
            const auto first = text.find("verwendeter Server laut DB");
            // Searching from first + 1 keeps the first match from being counted as the second.
            if (first != std::string::npos && text.find("verwendeter Server laut DB", first + 1) != std::string::npos)
                break;
            // A program that ended by itself has been collected by this call, so the function
            // returns at once instead of signalling a process ID that is no longer its own.
            if (waitpid(pid, nullptr, WNOHANG) == pid) return text;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        kill(pid, SIGTERM);
        // Waiting for the end means that the program changes nothing more while the test reads
        // records, files and directory.
        waitpid(pid, nullptr, 0);
        return text;
    }

    std::vector<Start> starts() const {
        std::vector<Start> out;
        // Records are folders named 1, 2, 3 and so on; reading stops at the first number that does
        // not exist.
        for (int n = 1; fs::exists(records.path() / std::to_string(n)); ++n) {
            const fs::path rec = records.path() / std::to_string(n);
            EXPECT_TRUE(fs::exists(rec / "done")) << rec;
            EXPECT_EQ(readFile(rec / "error"), "") << rec;
            Start s;
            // Drops the first line of the recorded arguments and, in the next step, the final
            // newline: "a\nb.bat\n" leaves "b.bat".
            s.batch = readFile(rec / "argv").substr(readFile(rec / "argv").find('\n') + 1);
            s.batch.pop_back();
            const auto batch = ps::fileLines(readFile(rec / s.batch));
            EXPECT_EQ(batch.size(), 2u) << rec;
            // The second line of the batch file is the shell call. A shorter file gives an empty
            // text, so the checks below fail without reading past the end.
            const std::string shell = batch.size() > 1 ? batch[1] : "";
            const std::string console = "powershell -PSConsoleFile \"" + program.path().string() +
                                        "\\exchangescripts\\template\\exshell.psc1\" ";
            EXPECT_EQ(shell.rfind(console, 0), 0u) << shell;
            // The limit matters when the call is shorter than the expected beginning: substr()
            // would throw for a position behind the end.
            const std::string rest = shell.substr(std::min(console.size(), shell.size()));
            const std::string form = "-Command \"& {" + program.path().string() + "\\ExchangeScripts\\";
            if (rest.rfind(form, 0) == 0) {
                // The script name is what remains between the fixed beginning and the closing
                // brace and quote, hence the 2.
                s.script = rest.substr(form.size(), rest.size() - form.size() - 2);
                // Echo and empty lines are dropped, so only real commands take part in the
                // comparison.
                for (const auto& l : ps::fileLines(readFile(rec / s.script)))
                    if (!l.empty() && !l.starts_with("echo ")) s.lines.push_back(l);
                s.scriptMode = readFile(rec / (s.script + ".mode"));
            } else {
                // Anything not of the script form counts as one command given directly to the
                // shell.
                s.lines = {rest};
            }
            out.push_back(std::move(s));
        }
        return out;
    }

    std::string suffix() const { return slapd->suffix(); }
    std::string galDn(const std::string& name) const {
        return "CN=" + dir::EscapeDnValue(name) + ",CN=All Global Address Lists,CN=Address Lists Container," + kOrg +
               suffix();
    }

    // A list's DN as the server hands it out (attribute types in lower case), which the lookup
    // script passes on.
    std::string galDnAsRead(const std::string& name) const {
        // The container names repeat kOrg in lower-case types, so a change to one needs the same
        // change in the other.
        std::string dn = "cn=" + dir::EscapeDnValue(name) +
                         ",cn=All Global Address Lists,cn=Address Lists Container,cn=First Organization,"
                         "cn=Microsoft Exchange,cn=Services,cn=Configuration,";
        // Rewrites the suffix part by part. With "DC=example,DC=test" the comma is at 10, so 7
        // characters from position 3 give "example", and the loop goes on with "DC=test". It
        // relies on each type being two letters long.
        for (std::string rest = suffix(); !rest.empty();) {
            const auto comma = rest.find(',');
            dn += "dc=" + rest.substr(3, comma == std::string::npos ? std::string::npos : comma - 3);
            rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
            if (!rest.empty()) dn += ",";
        }
        return dn;
    }

    ravelin::test::TempFolder records{"ravelin-shell"};
};

TEST_F(Exchange2007Cycle, RowsOfTwoCustomersThroughTheManagementShell) {
    const auto started = std::chrono::steady_clock::now();
    const std::string console = runOneCycle();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Everything below presupposes a completed cycle, so a missing end line stops the test and
    // prints the console text.
    ASSERT_NE(console.find("Ende der Abarbeitung"), std::string::npos) << console;
    std::printf("KWM start and one Exchange 2007 cycle over %zu rows: %.1f s\n", kRows.size(), seconds);
    EXPECT_NE(console.find("Exchange 2007 Installation erkannt."), std::string::npos) << console;
    // The count is fixed in the text and has to follow the number of entries in kRows.
    EXPECT_NE(console.find("Gefundene Datens\u00e4tze: 4"), std::string::npos) << console;

    // The passwords the accounts were given: the row's, or the generated one the row now holds.
    std::map<int, std::string> passwords;
    for (const auto& r : kRows) {
        EXPECT_EQ(db->sql("SELECT Angelegt, Anlegedatum IS NOT NULL FROM `User` WHERE ID=" + std::to_string(r.id)),
                  "True\t1\n")
            << r.id;
        passwords[r.id] = r.clearPassword;
    }
    // A generated password is known only to the account and to the script that made it.
    const auto recordedStarts = starts();
    for (const auto& r : kRows) {
        if (!r.clearPassword.empty()) continue;
        for (const auto& s : recordedStarts) {
            // The creating script is recognised by its two lines and the alias in the second; its
            // first line carries the password as first positional word. Checking the size first
            // keeps lines[1] within range.
            if (s.lines.size() == 2 && ps::command(s.lines[1]).param("alias") == r.adName())
                passwords[r.id] = ps::command(s.lines[0]).positional.at(0);
        }
        // If no script matched, the entry is still empty and fails here with length 0.
        EXPECT_EQ(passwords[r.id].size(), 8u) << r.id;
    }

    // Every script, as the shell reads it, against what the rows ask for.
    const std::string shortDomain = "EXAMPLE";
    const std::string tempTxt = program.path().string() + "\\ExchangeScripts\\temp.txt";
    std::vector<std::string> expected;
    // Joins the commands of one script in the same shape as the recorded ones below, so whole
    // scripts are compared and the order of lines inside them counts.
    auto add = [&](std::vector<std::string> commands) {
        std::string all;
        for (const auto& c : commands) all += c + "\n";
        expected.push_back(all);
    };
    for (const auto& r : kRows) {
        const std::string alias = r.adName();
        // Parameters must be written in lower case and in name order, as canonical() puts them
        // out. A switch without a value appears with empty brackets.
        add({"$password = convertto-securestring [" + passwords[r.id] + "] -asplaintext=[] -force=[]",
             "new-mailbox -alias=[" + alias + "] -database=[First Storage Group\\Mailbox Database] -displayname=[" +
                 r.anzeige + "] -firstname=[" + r.vorname + "] -lastname=[" + r.nachname + "] -name=[" + r.adName() +
                 "] -organizationalunit=[" + r.domain + "] -password=[$password] -resetpasswordonnextlogon=[$False]"
                 " -userprincipalname=[" + r.addresses.front().email + "]"});
        add({"set-mailbox -identity=[" + alias + "] -issuewarningquota=[" + r.quota[0] + "] -prohibitsendquota=[" +
             r.quota[1] + "] -prohibitsendreceivequota=[" + r.quota[2] + "]"});
        // One script per address, with "SMTP:" marking the primary and "smtp:" a further one: row
        // 101 yields SMTP:anna@kunde-eins.test and smtp:info@kunde-eins.test. The mailbox is
        // addressed by login here, by alias in the quota script.
        for (const auto& a : r.addresses) {
            add({"$Temp = get-mailbox -identity=[" + r.login + "]",
                 "$temp.emailaddresses.add [(] [" + std::string(a.primary ? "SMTP:" : "smtp:") + a.email + "] [)]",
                 "set-mailbox -emailaddresspolicyenabled=[0] -identity=[" + r.login + "]",
                 "set-mailbox -instance=[$Temp]"});
        }
        // Expected for every row, not once per customer: rows 101 and 102 both ask for the list of
        // the same domain.
        add({"new-addresslist -conditionalcustomattribute15=[" + r.domain + "ADR] -includedrecipients=[AllRecipients]"
             " -name=[" + r.domain + "ADR]"});
        add({"get-publicfolderdatabase [|] [Format-List] > [" + tempTxt + "]"});
        add({std::string("new-offlineaddressbook -addresslists=[") + r.domain + "ADR] -name=[" + r.domain +
             " OAB] -publicfolderdatabase=[" + ravelin::test::standin::kPublicFolderDatabase +
             "] -publicfolderdistributionenabled=[$true] -server=[" + ravelin::test::standin::kOriginatingServer + "]"});
        // the forwarding contact of an earlier run for the same target goes first
        const std::string target = r.addresses.front().forwardTo;
        add({"remove-mailuser -confirm=[$false] -identity=[" + r.adName().substr(0, 20) + "_" + target.substr(0, 20) +
             "_Forward]"});
        add({"$gal1 = get-globaladdresslist -identity=[Default Global Address List]",
             "$gal1.distinguishedname > [" + tempTxt + "]"});
        // Shared by both permission scripts of a row: the login is denied access to the default
        // list and to the other customer's list.
        const std::string user = " -accessrights=[GenericAll] -confirm=[$false] -deny=[$true] -user=[" + shortDomain +
                                 "\\" + r.login + "]";
        add({"$containerGAL = [" + galDnAsRead("Default Global Address List") + "]",
             "add-adpermission [$containerGAL]" + user});
        // the other customer's list exists once a row of that customer has made it
        const std::string other = r.domain == kDomainA ? kDomainB : kDomainA;
        // For rows 101 and 102 no row of customer B has been worked yet, so the looked-up name is
        // empty; rows 103 and 104 find the list of customer A. This presumes that rows are worked
        // in ID order.
        const bool made = std::any_of(kRows.begin(), kRows.end(),
                                      [&](const Row& o) { return o.domain == other && o.id < r.id; });
        add({"$gal1 = get-globaladdresslist -identity=[" + other + "]", "$gal1.distinguishedname > [" + tempTxt + "]"});
        // The permission command is expected even when the lookup found nothing; the variable is
        // then an empty text.
        add({"$galPRODOMAIN = [" + (made ? galDnAsRead(other) : "") + "]", "add-adpermission [$galPRODOMAIN]" + user});
        add({"new-accepteddomain -domainname=[" + r.domain + "] -name=[" + r.domain + "]"});
    }
    std::vector<std::string> recorded;
    for (const auto& s : recordedStarts) {
        std::string all;
        for (const auto& l : s.lines) {
            // An unreadable line is reported and left out, so the remaining scripts are still
            // examined.
            try {
                all += canonicalLine(l) + "\n";
            } catch (const std::exception& e) {
                ADD_FAILURE() << e.what() << ": " << l;
            }
        }
        recorded.push_back(all);
        // a script with a password is the agent's own while it waits
        for (const auto& [id, pw] : passwords) {
            // The search runs on the parsed form, where a password appears as the shell reads it,
            // without the quoting of the script text.
            if (all.find(pw) != std::string::npos) {
                EXPECT_EQ(s.scriptMode, "600\n") << all;
            }
        }
    }
    // Sorting takes the order of the starts out of the comparison, but a missing, additional or
    // repeated script still shows.
    std::sort(expected.begin(), expected.end());
    std::sort(recorded.begin(), recorded.end());
    EXPECT_EQ(recorded, expected);

    // Nothing in ExchangeScripts holds a password after the cycle.
    for (const auto& e : fs::recursive_directory_iterator(program.path() / "ExchangeScripts")) {
        if (!e.is_regular_file()) continue;
        const std::string text = readFile(e.path());
        for (const auto& [id, pw] : passwords) {
            // The password is looked for in its Windows-1252 bytes. The generated one is in the
            // map as well, so it is covered too.
            EXPECT_EQ(text.find(platform::text::utf8ToCp1252(pw)), std::string::npos) << e.path() << " row " << id;
        }
    }

    // The directory as a user of it sees it.
    dir::Session::ResetDefault();
    for (const auto& r : kRows) {
        SCOPED_TRACE(r.id);
        const std::string dn = "CN=" + dir::EscapeDnValue(r.adName()) + ",OU=" + dir::EscapeDnValue(r.domain) + "," +
                               suffix();
        dir::Object u;
        // A missing account ends the test here, since all further checks read from this object.
        ASSERT_NO_THROW(u = dir::GetObject("LDAP://" + dn));
        EXPECT_EQ(u.Get("sAMAccountName"), r.login);
        EXPECT_EQ(u.Get("displayName"), r.anzeige);
        EXPECT_EQ(u.Get("sn"), r.nachname);
        EXPECT_EQ(u.Get("mail"), r.addresses.front().email);
        // The same value as the condition in the customer's address list script, so this attribute
        // is what puts the account into that list.
        EXPECT_EQ(u.Get("extensionAttribute15"), r.domain + "ADR");
        EXPECT_EQ(u.AccountDisabled(), r.disabled);
        // Signing in with the account's own name and password proves which password was set; this
        // is expected for the disabled row 103 too.
        EXPECT_NO_THROW(dir::Session(dir::Settings{slapd->uri(), dn, passwords[r.id]}).GetObject("LDAP://" + dn));
        const auto& fw = r.addresses.front();
        if (fw.forwardTo.empty()) {
            // Without a forwarding the attribute must be absent, and reading an absent attribute
            // throws.
            EXPECT_THROW(u.Get("altRecipient"), platform::Error);
        } else {
            // Has to be cut exactly as in the expected remove-mailuser script, or the two would
            // name different contacts.
            const std::string contact = r.adName().substr(0, 20) + "_" + fw.forwardTo.substr(0, 20) + "_Forward";
            const std::string contactDn =
                "CN=" + dir::EscapeDnValue(contact) + ",OU=" + dir::EscapeDnValue(r.domain) + "," + suffix();
            EXPECT_EQ(u.Get("altRecipient"), contactDn);
            // Lowered first, so the spelling of the truth value does not matter. Row 102 keeps a
            // copy, row 103 only forwards.
            EXPECT_EQ(platform::text::lower(u.Get("deliverAndRedirect")), fw.keepCopy ? "true" : "false");
            EXPECT_EQ(dir::GetObject("LDAP://" + contactDn).Get("targetAddress"), "SMTP:" + fw.forwardTo);
        }
        // None of the expected scripts creates this global list, so its presence shows work done
        // outside the shell.
        EXPECT_EQ(dir::GetObject("LDAP://" + galDn(r.domain)).Get("displayName"), r.domain);
    }
}

}  // namespace
