// One work cycle of the provisioning agent on the Exchange 2003 path, against a private MariaDB and
// slapd (with a mail organisation) on loopback, pauses scaled out. For every case (waiting rows over
// hosted domains) it prints, per phase of a row, the directory requests and SQL statements that
// reached the servers per row, the time per row, the floor (those requests times the cost of one
// such request, measured in the same run against the same servers) and the ratio; then the whole
// cycle's time per row by case and the peak resident memory of the KWM program on the largest case.
// Phases are told apart by the console lines the agent writes, the entries of its row steps and the
// restriction's first statement; the cost of a request kind is measured on other entries and rows
// of the same case, each once.
//
// With --state DIR it also writes, per case, the directory (normalised LDIF) and the tables as the
// cycle left them, and again after the same rows ran once more as waiting rows, so that two builds
// can be compared for the state they reach (diff -r of two such folders).
//
// usage: bench_cycle [--rows 50,100,200,400] [--domains 5,10] [--kwm PATH|--no-kwm] [--console]
//                    [--state DIR]
#include <ldap.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "agent/app/wiring.h"
#include "agent/core/cycle.h"
#include "agent/core/datenbank.h"
#include "agent/core/password_encoding.h"
#include "agent/core/schema.h"
#include "platform/database/database.h"
#include "platform/directory/directory.h"
#include "platform/directory/security_descriptor.h"
#include "platform/registry/registry.h"
#include "tests/mariadb/mariadb_server.h"
#include "tests/slapd/slapd_server.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace dir = platform::directory;
namespace db = platform::database;

// Request kinds priced for the floor: the directory's, then the database's.
enum Kind { Search, Add, Modify, Delete, Bind, Extended, SqlRead, SqlWrite, Kinds };
constexpr const char* kKindNames[Kinds] = {"search", "add", "modify", "delete", "bind", "extended", "sql read", "sql write"};
using Counts = std::array<long, Kinds>;

Counts counted() {
    Counts c{};
    const auto& t = dir::traffic();
    for (int k = 0; k < dir::Traffic::Kinds; ++k) c[k] = t.count[k];
    c[SqlRead] = db::traffic().reads;
    c[SqlWrite] = db::traffic().writes;
    return c;
}

long ldapOps(const Counts& c) { return c[Search] + c[Add] + c[Modify] + c[Delete] + c[Bind] + c[Extended]; }
long sqlOps(const Counts& c) { return c[SqlRead] + c[SqlWrite]; }

struct Tally {
    Counts ops{};
    double seconds = 0;
};

constexpr const char* kFields = "field checks and completion";
constexpr const char* kUnit = "domain unit";
constexpr const char* kAccount = "account, mailbox, addresses, query base";
constexpr const char* kWriteBack = "write-back";
constexpr const char* kLists = "address lists and offline address book";
constexpr const char* kRestriction = "address-list restriction";
constexpr const char* kPolicies = "recipient policies (after the rows)";
constexpr const char* kCycle = "cycle (selection, timing lines)";

// The headless window of the agent, cutting the cycle into phases. A console line reports the step
// that begins, so the requests before a line belong to the phase that was current until then. The
// entries of the row steps and the first statement of the restriction (the list steps send none)
// mark the phases that write no line of their own when they begin.
class PhaseWindow : public kwm::HeadlessWindow {
public:
    bool echo = false;
    std::map<std::string, Tally> tallies;
    std::vector<std::string> order;
    std::string current = kCycle;

    void setConsoleText(const std::string& text) override {
        HeadlessWindow::setConsoleText(text);
        const auto nl = text.rfind("\r\n");
        if (nl == std::string::npos) return;
        std::string line = text.substr(nl + 2);
        if (const auto blank = line.find(' ', 11); line.size() > 20 && blank != std::string::npos)
            line = line.substr(blank + 1);  // drop the time text
        if (echo) std::fprintf(stderr, "[%s] %s\n", current.c_str(), line.c_str());
        const auto starts = [&](const char* mark) { return line.rfind(mark, 0) == 0; };
        if (starts("Exchange Domain '")) enter(kAccount);
        else if (starts("...OK") && current == kAccount) enter(kWriteBack);
        else if (starts("Datenbank wurde auf Angelegt gesetzt")) enter(kLists);
        else if (starts("Create GAL")) enter(kLists), galStep_ = true;
        else if (starts("Create ADR")) enter(kLists), galStep_ = false;
        else if (starts("Set user for OAB:")) writeBackNext_ = true;
        else if (starts("Empf\u00e4ngerrichtlinien anlegen")) enter(kPolicies);
        else if (starts("Anfang der Abarbeitung")) enter(kCycle);
    }
    void sqlSent() {
        if (galStep_ && current == kLists) enter(kRestriction);
        // the write-back is the first statement after the lists (or before them, in older builds)
        if (writeBackNext_ && current == kLists) enter(kWriteBack), writeBackNext_ = false;
    }
    void enter(const std::string& phase) {
        settle();
        current = phase;
        if (phase == kFields) galStep_ = writeBackNext_ = false;  // a new row
    }
    void begin() {
        tallies.clear();
        order.clear();
        current = kCycle;
        last_ = counted();
        lastTime_ = Clock::now();
    }
    void settle() {
        const Counts now = counted();
        const auto t = Clock::now();
        auto& tally = tallies[current];
        if (std::find(order.begin(), order.end(), current) == order.end()) order.push_back(current);
        for (int k = 0; k < Kinds; ++k) tally.ops[k] += now[k] - last_[k];
        tally.seconds += std::chrono::duration<double>(t - lastTime_).count();
        last_ = now;
        lastTime_ = t;
    }

private:
    bool galStep_ = false, writeBackNext_ = false;
    Counts last_{};
    Clock::time_point lastTime_;
};

PhaseWindow* gWindow = nullptr;

class SilentDialogs : public platform::dialogs::ScriptedDialogs {};

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Cost of one request of each kind in seconds, on the servers of this case, through the same layers,
// each on another entry or row of the case (as in the cycle; one entry asked for again and again
// would be served hotter than the cycle's requests are).
std::array<double, Kinds> measureCosts(const ravelin::test::SlapdServer& slapd, const std::string& connectionString,
                                       int rows, int domains) {
    const std::string suffix = slapd.suffix();
    const int n = std::min(rows, 200);
    const auto account = [&](int i) {
        return "CN=user " + std::to_string(i) + ",OU=kunde" + std::to_string(i % domains) + ".test," + suffix;
    };
    std::array<double, Kinds> cost{};
    auto base = dir::GetObject("LDAP://" + suffix);
    auto scratch = base.Create("organizationalUnit", "ou=bench-floor");
    scratch.SetInfo();
    scratch = dir::GetObject("LDAP://ou=bench-floor," + suffix);

    auto t = Clock::now();
    for (int i = 0; i < n; ++i) dir::GetObject("LDAP://" + account(i));
    cost[Search] = since(t) / n;

    t = Clock::now();
    for (int i = 0; i < n; ++i) {
        auto c = scratch.Create("user", "cn=floor" + std::to_string(i));
        c.Put("sAMAccountName", "floor" + std::to_string(i));
        c.SetInfo();
    }
    cost[Add] = since(t) / n;

    std::vector<dir::Object> accounts;
    for (int i = 0; i < n; ++i) accounts.push_back(dir::GetObject("LDAP://" + account(i)));
    t = Clock::now();
    for (int i = 0; i < n; ++i) {
        accounts[i].Put("description", "floor " + std::to_string(i));
        accounts[i].SetInfo();
    }
    cost[Modify] = since(t) / n;

    std::vector<dir::Object> added;
    for (int i = 0; i < n; ++i) added.push_back(dir::GetObject("LDAP://cn=floor" + std::to_string(i) + ",ou=bench-floor," + suffix));
    t = Clock::now();
    for (int i = 0; i < n; ++i) added[i].SetPassword("Floor-" + std::to_string(i));
    cost[Extended] = since(t) / n;

    t = Clock::now();
    for (int i = 0; i < n; ++i) scratch.Delete("user", "cn=floor" + std::to_string(i));
    cost[Delete] = since(t) / n;
    base.Delete("organizationalUnit", "ou=bench-floor");

    const std::string uri = slapd.uri(), who = slapd.bindDn(), secret = slapd.password();
    t = Clock::now();
    for (int i = 0; i < n / 4; ++i) {
        LDAP* ld = nullptr;
        ldap_initialize(&ld, uri.c_str());
        const int version = LDAP_VERSION3;
        ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &version);
        berval cred{secret.size(), const_cast<char*>(secret.data())};
        ldap_sasl_bind_s(ld, who.c_str(), LDAP_SASL_SIMPLE, &cred, nullptr, nullptr, nullptr);
        ldap_unbind_ext_s(ld, nullptr, nullptr);
    }
    cost[Bind] = since(t) / (n / 4);

    db::Connection sql;
    sql.open(connectionString);
    std::vector<std::string> ids;
    auto found = sql.execute("SELECT ID FROM `User` WHERE Beschreibung='bench' ORDER BY ID");
    for (found.moveFirst(); !found.eof() && static_cast<int>(ids.size()) < n; found.moveNext())
        ids.push_back(found.field("ID").text());
    t = Clock::now();
    for (const auto& id : ids) sql.execute("SELECT * FROM `User` WHERE ID=?", {id});
    cost[SqlRead] = since(t) / ids.size();
    t = Clock::now();
    for (const auto& id : ids) sql.execute("UPDATE `User` SET Beschreibung=? WHERE ID=?", {"floor of write-back", id});
    cost[SqlWrite] = since(t) / ids.size();
    sql.execute("UPDATE `User` SET Beschreibung='bench' WHERE Beschreibung='floor of write-back'");
    return cost;
}

double floorOf(const Counts& c, const std::array<double, Kinds>& cost) {
    double s = 0;
    for (int k = 0; k < Kinds; ++k) s += c[k] * cost[k];
    return s;
}

std::string valuesClause(int rows, int domains) {
    std::string values;
    for (int i = 0; i < rows; ++i) {
        const std::string n = std::to_string(i), d = "kunde" + std::to_string(i % domains) + ".test";
        values += std::string(i ? "," : "") + "('127.0.0.1','" + d + "','" + d + "','user " + n + "','user','" + n +
                  "','user " + n + "','login" + n + "','bench')";
    }
    return "INSERT INTO `User` (Server, DomainInExchange, Domain, BenutzerNameInAD, Vorname, Nachname, "
           "AngezeigterName, KontoAnmeldeName, Beschreibung) VALUES " +
           values;
}

void setComputerName() {
    namespace reg = platform::registry;
    const char* key = "SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ComputerName";
    reg::createKey(reg::Hive::LocalMachine, key);
    reg::setValue(reg::Hive::LocalMachine, key, "ComputerName", reg::REG_SZ, reg::wideStringData("localhost"));
}

std::string output(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[65536];
        for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        pclose(p);
    }
    return out;
}

// A descriptor as its entries, trustees by account name: a group's SID is made from its entry's
// UUID, which differs on every run.
std::string describedDescriptor(const std::string& encoded, const std::map<std::string, std::string>& names) {
    const dir::SecurityDescriptor sd = dir::DecodeSecurityDescriptor(kwm::Crypt{}.DecodeToByteArray(encoded));
    std::string out = "nTSecurityDescriptor: dacl";
    if (!sd.dacl) return out + " none";
    out += " revision " + std::to_string(sd.dacl->revision);
    for (const auto& ace : sd.dacl->aces) {
        const std::string sid = ace.trustee.toString();
        const auto name = names.find(sid);
        out += " [type " + std::to_string(ace.type) + " flags " + std::to_string(ace.flags) + " mask " +
               std::to_string(ace.mask) + " " + (name == names.end() ? sid : name->second) + "]";
    }
    return out;
}

// Entries sorted by DN, attribute lines sorted, values that differ on every run masked (salted
// password hashes, random GUIDs, times).
std::string normalisedLdif(const ravelin::test::SlapdServer& slapd) {
    const std::string text = output("ldapsearch -LLL -o ldif-wrap=no -x -H '" + slapd.uri() + "' -D '" +
                                    slapd.bindDn() + "' -y '" + slapd.passwordFile() + "' -b '" + slapd.suffix() +
                                    "' '(objectClass=*)' '*' 2>&1");
    std::vector<std::pair<std::string, std::vector<std::string>>> entries;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) continue;
        if (line.rfind("dn:", 0) == 0) {
            entries.push_back({line, {}});
            continue;
        }
        if (entries.empty()) entries.push_back({"", {}});
        for (const char* masked : {"userPassword:", "siteFolderGUID:", "pwdLastSet:", "whenChanged:", "whenCreated:"})
            if (line.rfind(masked, 0) == 0) line = std::string(masked) + " *";
        entries.back().second.push_back(line);
    }
    std::map<std::string, std::string> names;  // SID -> account name
    for (const auto& e : entries)
        for (const auto& l : e.second)
            if (l.rfind("sAMAccountName: ", 0) == 0) {
                const std::string name = l.substr(16);
                try {
                    names[dir::LookupAccountSid(name).toString()] = name;
                } catch (const std::exception&) {
                }
            }
    for (auto& e : entries) {
        for (auto& l : e.second)
            if (l.rfind("nTSecurityDescriptor:: ", 0) == 0) l = describedDescriptor(l.substr(23), names);
        std::transform(e.first.begin(), e.first.end(), e.first.begin(), ::tolower);
        std::sort(e.second.begin(), e.second.end());
    }
    std::sort(entries.begin(), entries.end());
    std::string out;
    for (const auto& [dn, lines] : entries) {
        out += dn + "\n";
        for (const auto& l : lines) out += l + "\n";
        out += "\n";
    }
    return out;
}

std::string tables(const ravelin::test::MariaDbServer& database) {
    std::string out;
    std::stringstream names(database.sql("SHOW TABLES"));
    for (std::string table; std::getline(names, table);) {
        if (table.empty()) continue;
        out += "== " + table + "\n";
        std::string columns;
        std::stringstream cols(database.sql("SELECT COLUMN_NAME, DATA_TYPE FROM information_schema.COLUMNS WHERE "
                                            "TABLE_SCHEMA='exchange' AND TABLE_NAME='" + table +
                                            "' ORDER BY ORDINAL_POSITION"));
        for (std::string line; std::getline(cols, line);) {
            const auto tab = line.find('\t');
            std::string name = line.substr(0, tab), type = line.substr(tab + 1);
            std::string lower = name;
            std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
            // times of the run and the generated passwords differ on every run
            const bool masked = lower == "anlegedatum" || lower == "passwort" || type == "datetime" ||
                                type == "timestamp" || type == "date";
            columns += std::string(columns.empty() ? "" : ", ") +
                       (masked ? "IF(`" + name + "` IS NULL, NULL, '*')" : "`" + name + "`");
        }
        out += database.sql("SELECT " + columns + " FROM `" + table + "` ORDER BY 1");
    }
    return out;
}

void writeFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

struct CaseResult {
    int rows = 0, domains = 0;
    double cycleSeconds = 0;
    long created = 0;
    Counts total{};
    std::map<std::string, Tally> phases;
    std::vector<std::string> order;
    std::array<double, Kinds> cost{};
};

// One database server for the whole run: the ODBC driver manager keeps the driver registration of
// the first server it saw, so each case starts from an empty database instead.
CaseResult runCase(ravelin::test::MariaDbServer& database, int rows, int domains, bool echo,
                   const std::string& stateDir) {
    char folder[] = "/tmp/ravelin-bench-XXXXXX";
    if (!mkdtemp(folder)) throw std::runtime_error("no temporary folder");
    setenv("KWM_PROGRAM_DIR", folder, 1);
    setenv("RAVELIN_REGISTRY_DIR", folder, 1);
    setComputerName();

    database.resetDatabase();
    ravelin::test::SlapdServer slapd({.organisation = "Hosting AG", .server = "localhost", .ldif = {}});
    if (!slapd.start()) throw std::runtime_error("slapd: " + slapd.reason());
    slapd.exportEnvironment();
    dir::Session::ResetDefault();

    PhaseWindow window;
    window.echo = echo;
    SilentDialogs dialogs;
    kwm::Agent agent(window, dialogs, kwm::Version{4, 0, 28}, "KWM", "");
    kwm::app::installSubsystems(agent);
    auto& steps = agent.rowSteps;
    steps.fncPflichtfelderPruefen = [&window, check = steps.fncPflichtfelderPruefen](kwm::Agent& a) {
        window.enter(kFields);
        return check(a);
    };
    steps.BenutzerUndDomaeneEinrichten = [&window, setUp = steps.BenutzerUndDomaeneEinrichten](kwm::Agent& a) {
        window.enter(kUnit);
        return setUp(a);
    };
    gWindow = &window;
    db::traffic().before = [](bool) {
        if (gWindow) gWindow->sqlSent();
    };
    auto& s = agent.state;
    s.varDatenbankServerIP = database.host();
    s.varDatenbankServerBenutzername = database.user();
    s.varDatenbankServerPasswort = database.password();
    s.BriskoServerIP = "127.0.0.1";
    s.varDCDCDC = slapd.suffix();
    s.varTOPLEVEL = "example.test";
    s.varOrganisation = s.BriskoOrganisation = "Hosting AG";
    s.varMailboxStoreQuota = s.varMailboxOverQuotaLimit = s.varMailboxHardLimit = "1000000";
    s.varEmpfaengerrichtlinienPasswort = slapd.password();
    kwm::prcVerbinden(agent);
    kwm::prcTabellenAnlegenMySQL(agent);
    database.sql(valuesClause(rows, domains));

    CaseResult r;
    r.rows = rows;
    r.domains = domains;
    const Counts before = counted();
    window.begin();
    const auto t = Clock::now();
    kwm::start(agent);
    r.cycleSeconds = since(t);
    window.settle();
    gWindow = nullptr;
    const Counts after = counted();
    for (int k = 0; k < Kinds; ++k) r.total[k] = after[k] - before[k];
    r.phases = window.tallies;
    r.order = window.order;
    r.created = std::stol(database.sql("SELECT COUNT(*) FROM `User` WHERE Angelegt='True'"));
    if (!stateDir.empty()) {
        const std::string name = stateDir + "/" + std::to_string(rows) + "x" + std::to_string(domains);
        writeFile(name + "-first.ldif", normalisedLdif(slapd));
        writeFile(name + "-first.tables", tables(database));
        // the same rows waiting once more: the second cycle must come to the same state
        database.sql("UPDATE `User` SET Angelegt=NULL, AnlegeDatum=NULL WHERE Beschreibung='bench'");
        kwm::start(agent);
        writeFile(name + "-second.ldif", normalisedLdif(slapd));
        writeFile(name + "-second.tables", tables(database));
    }
    r.cost = measureCosts(slapd, database.connectionString(), rows, domains);
    dir::Session::ResetDefault();
    std::filesystem::remove_all(folder);
    return r;
}

// Peak resident memory (MB) of the KWM program provisioning `rows` waiting rows over `domains`.
double kwmPeakRss(ravelin::test::MariaDbServer& database, const std::string& program, int rows, int domains,
                  std::string& note) {
    char folder[] = "/tmp/ravelin-bench-kwm-XXXXXX";
    if (!mkdtemp(folder)) throw std::runtime_error("no temporary folder");
    const std::string top = folder;
    std::filesystem::create_directories(top + "/program");
    std::filesystem::create_directories(top + "/registry");
    std::filesystem::create_directories(top + "/run");
    std::filesystem::permissions(top + "/run", std::filesystem::perms::owner_all);
    setenv("KWM_PROGRAM_DIR", (top + "/program").c_str(), 1);
    setenv("RAVELIN_REGISTRY_DIR", (top + "/registry").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (top + "/run").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setComputerName();

    database.resetDatabase();
    ravelin::test::SlapdServer slapd({.organisation = "Hosting AG", .server = "localhost", .ldif = {}});
    if (!slapd.start()) throw std::runtime_error("slapd: " + slapd.reason());
    slapd.exportEnvironment();
    std::ofstream ini(top + "/program/Ravelin.ini");
    ini << "[Ravelin]\r\nDatenbankServerIP=" << database.host() << "\r\nDatenbankServerBenutzername=" << database.user()
        << "\r\nDatenbankServerPasswort=" << database.password()
        << "\r\nODBCTreiberName=KWM\r\nExchangeServerIP=127.0.0.1\r\nExchangeAdministratorName=Administrator\r\n"
           "ExchangeAdministratorPasswort=x\r\nExchangeOrganisation=Hosting AG\r\n"
           "TopLevelDomainNameFuerStandardMail=example.test\r\nEmpfaengerrichtlinienPasswort="
        << slapd.password() << "\r\n[mailbox]\r\nMailboxStoreQuota=1000000\r\n"
        << "ExchangeVollst\xe4ndigerDomainName=example.test\r\n";
    ini.close();
    // the one question of the first start (an English mail server), answered beforehand
    const std::string setting = RAVELIN_SETTING_TOOL;
    if (std::system((setting + " InstallV True >/dev/null").c_str()) != 0) note = "ravelin-setting failed; ";

    pid_t pid = 0;
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0)
        throw std::runtime_error("cannot start " + program);
    bool tableReady = false;
    for (int i = 0; i < 300 && !tableReady; ++i) {
        try {
            database.sql("SELECT 1 FROM `User` LIMIT 1");
            tableReady = true;
        } catch (const std::exception&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }
    if (tableReady) database.sql(valuesClause(rows, domains));
    double mb = 0;
    const auto deadline = Clock::now() + std::chrono::minutes(20);
    while (tableReady && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const std::string waiting = database.sql(
            "SELECT COUNT(*) FROM `User` WHERE Angelegt IS NULL OR Angelegt='' OR Angelegt=' '");
        if (std::stol(waiting) == 0) break;
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            pid = 0;
            note += "KWM ended early; ";
            break;
        }
    }
    // let the cycle's closing steps (recipient policies) end before reading the peak
    std::this_thread::sleep_for(std::chrono::seconds(3));
    if (pid) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("VmHWM:", 0) == 0) mb = std::stod(line.substr(6)) / 1024.0;
        kill(pid, SIGTERM);
        int st = 0;
        waitpid(pid, &st, 0);
    }
    const long created = std::stol(database.sql("SELECT COUNT(*) FROM `User` WHERE Angelegt='True'"));
    if (created != rows) note += "rows created by KWM: " + std::to_string(created) + " of " + std::to_string(rows) + "; ";
    std::filesystem::remove_all(folder);
    return mb;
}

std::vector<int> listArg(const char* text) {
    std::vector<int> out;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, ',');) out.push_back(std::stoi(part));
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> rowCases{50, 100, 200, 400}, domainCases{5, 10};
    std::string kwmProgram = KWM_PROGRAM;
    bool echo = false;
    std::string stateDir;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--rows" && i + 1 < argc) rowCases = listArg(argv[++i]);
        else if (a == "--domains" && i + 1 < argc) domainCases = listArg(argv[++i]);
        else if (a == "--kwm" && i + 1 < argc) kwmProgram = argv[++i];
        else if (a == "--no-kwm") kwmProgram.clear();
        else if (a == "--console") echo = true;
        else if (a == "--state" && i + 1 < argc) stateDir = argv[++i];
        else {
            std::fprintf(stderr, "usage: bench_cycle [--rows 50,100,200,400] [--domains 5,10] [--kwm PATH|--no-kwm] [--console] [--state DIR]\n");
            return 2;
        }
    }
    if (!stateDir.empty()) std::filesystem::create_directories(stateDir);
    if (!std::getenv("KWM_PAUSE_SCALE")) setenv("KWM_PAUSE_SCALE", "0.001", 1);
    try {
        ravelin::test::MariaDbServer database;
        database.exportEnvironment();
        std::vector<CaseResult> results;
        double worst = 0;
        std::string worstAt;
        // phases are judged at 200 rows over 10 domains, or at the largest case when that is not run
        const bool standard = std::count(rowCases.begin(), rowCases.end(), 200) &&
                              std::count(domainCases.begin(), domainCases.end(), 10);
        const int judgedRows = standard ? 200 : *std::max_element(rowCases.begin(), rowCases.end());
        const int judgedDomains = standard ? 10 : *std::max_element(domainCases.begin(), domainCases.end());
        for (int domains : domainCases) {
            for (int rows : rowCases) {
                CaseResult r = runCase(database, rows, domains, echo, stateDir);
                std::printf("\n== %d waiting rows over %d domains: cycle %.2f s, %.1f ms per row, rows created %ld\n",
                            rows, domains, r.cycleSeconds, 1000 * r.cycleSeconds / rows, r.created);
                std::printf("   cost of one request (ms):");
                for (int k = 0; k < Kinds; ++k) std::printf(" %s %.3f", kKindNames[k], 1000 * r.cost[k]);
                std::printf("\n   %-42s %8s %8s %9s %9s %7s   %s\n", "phase", "LDAP/row", "SQL/row", "ms/row",
                            "floor ms", "ratio", "requests per row by kind");
                for (const auto& name : r.order) {
                    const Tally& t = r.phases[name];
                    const double fl = floorOf(t.ops, r.cost);
                    const double ratio = fl > 0 ? t.seconds / fl : 0;
                    std::printf("   %-42s %8.2f %8.2f %9.2f %9.2f %7.2f  ", name.c_str(),
                                double(ldapOps(t.ops)) / rows, double(sqlOps(t.ops)) / rows, 1000 * t.seconds / rows,
                                1000 * fl / rows, ratio);
                    for (int k = 0; k < Kinds; ++k)
                        if (t.ops[k]) std::printf(" %s %.2f", kKindNames[k], double(t.ops[k]) / rows);
                    std::printf("\n");
                    // phases of the row itself count for the worst ratio, not the cycle's own lines
                    const bool rowPhase = name != kCycle;
                    if (rows == judgedRows && domains == judgedDomains && rowPhase && ratio > worst) {
                        worst = ratio;
                        worstAt = name;
                    }
                }
                std::printf("   %-42s %8.2f %8.2f", "whole cycle", double(ldapOps(r.total)) / rows,
                            double(sqlOps(r.total)) / rows);
                std::printf("   (requests per row:");
                for (int k = 0; k < Kinds; ++k) std::printf(" %s %.2f", kKindNames[k], double(r.total[k]) / rows);
                std::printf(")\n");
                std::fflush(stdout);
                results.push_back(std::move(r));
            }
        }
        std::printf("\n== whole cycle, ms per row\n   %8s", "rows");
        for (int d : domainCases) std::printf("  %6d domains", d);
        std::printf("\n");
        for (int rows : rowCases) {
            std::printf("   %8d", rows);
            for (int d : domainCases)
                for (const auto& r : results)
                    if (r.rows == rows && r.domains == d) std::printf("  %14.1f", 1000 * r.cycleSeconds / rows);
            std::printf("\n");
        }
        // growth of the time per row from the smallest to the largest case, at the most domains
        double growth = 0;
        const int dMax = *std::max_element(domainCases.begin(), domainCases.end());
        const int rMin = *std::min_element(rowCases.begin(), rowCases.end());
        const int rMax = *std::max_element(rowCases.begin(), rowCases.end());
        double small = 0, large = 0;
        for (const auto& r : results) {
            if (r.domains != dMax) continue;
            if (r.rows == rMin) small = r.cycleSeconds / r.rows;
            if (r.rows == rMax) large = r.cycleSeconds / r.rows;
        }
        if (small > 0) growth = large / small;

        double rss = 0;
        std::string note;
        if (!kwmProgram.empty()) {
            rss = kwmPeakRss(database, kwmProgram, rMax, dMax, note);
            std::printf("\n== KWM program on %d waiting rows over %d domains: peak resident memory (VmHWM) %.1f MB %s\n",
                        rMax, dMax, rss, note.c_str());
        }
        if (!worstAt.empty())
            std::printf("worst phase at %d rows over %d domains: %s\n", judgedRows, judgedDomains, worstAt.c_str());
        std::printf("worst phase ratio %.2f; per-row growth %d->%d %.2f; peak RSS %.1f MB\n", worst, rMin, rMax, growth,
                    rss);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_cycle: %s\n", e.what());
        return 1;
    }
}
