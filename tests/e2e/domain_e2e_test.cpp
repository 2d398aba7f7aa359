// The built Domain program on private servers: one account from its command line, entered and
// provisioned in one cycle.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <vector>

#include "agent/core/settings.h"
#include "tests/agent/agent_fixture.h"

extern char** environ;

namespace {

class DomainProgram : public ravelin::test::AgentTest {
protected:
    // Starts the program with the arguments; standard output and error land in stdout.txt and
    // stderr.txt of the program folder.
    pid_t start(const std::vector<std::string>& args) {
        std::vector<std::string> argv{DOMAIN_PROGRAM};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> cargv;
        for (auto& a : argv) cargv.push_back(a.data());
        cargv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, (program.path() / "stdout.txt").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, (program.path() / "stderr.txt").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = -1;
        const int rc = posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        return rc == 0 ? pid : -1;
    }

    int wait(pid_t pid, std::string& out) {
        if (pid < 0) return -1;
        int status = 0;
        waitpid(pid, &status, 0);
        out = ravelin::test::readFile(program.path() / "stdout.txt");
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    // Runs the program with the arguments; its standard output lands in `out`.
    int run(const std::vector<std::string>& args, std::string& out) { return wait(start(args), out); }
};

ravelin::test::SlapdServer::Options withOrganisation() {
    ravelin::test::SlapdServer::Options options;
    options.organisation = "Hosting AG";
    return options;
}

TEST_F(DomainProgram, EntersAndProvisionsTheAccountOfItsCommandLine) {
    if (!useDirectory(withOrganisation())) GTEST_SKIP() << slapd->reason();
    connectAgent();
    db->sql(
        "INSERT INTO `User` (ID, KontoAnmeldeName, BenutzerNameInAD, userTyp, allowedDomain) "
        "VALUES (13, 'da', 'Dom Admin', 'domadmin', -1)");
    kwm::RegistryStringSchreiben("Software\\Ravelin\\InstallV", "RmFsc2U=");  // answered before: "False"

    std::string out;
    const int exitCode =
        run({"/domain", "kunde.example", "/login", "moneil", "/first", "Max", "/last", "O'Neil", "/usertype",
             "user", "/parentname", "Dom", "Admin", "/mail", "max@example.org"},
            out);
    EXPECT_EQ(exitCode, 0);
    // A new account's password is shown to the operator once, on standard output.
    const std::string head =
        "Parent ID is '13'.\r\n"
        "\r\nWriting new user to the database...\r\n\r\n"
        "Database updated.\r\n"
        "Creating Exchange user...\r\n\r\n"
        "User's password is:\r\n";
    const std::string tail = "\r\nCreating Exchange Public Folders...\r\n\r\nReady.\r\n\r\n";
    ASSERT_EQ(out.size(), head.size() + 8 + tail.size()) << out;
    EXPECT_EQ(out.substr(0, head.size()), head);
    EXPECT_EQ(out.substr(head.size() + 8), tail);
    // The console marker is cleared, so the provisioning agent takes the row up again.
    EXPECT_EQ(db->sql("SELECT BenutzerNameInAD, Server, Strasse, Angelegt, parentID, userTyp, externeEmail "
                      "FROM `User` WHERE KontoAnmeldeName='moneil'"),
              "Max O'Neil\tlocalhost\t\t\t13\tuser\tmax@example.org\n");
    // The cycle provisioned the row: its domain unit and its account are in the directory.
    auto account = platform::directory::GetObject("LDAP://CN=Max O'Neil,OU=kunde.example," + slapd->suffix());
    EXPECT_EQ(account.Get("sAMAccountName"), "moneil");
}

// The seven switches with these values, one argument per blank as a shell splits them.
std::vector<std::string> commandLine(const std::string& domain, const std::string& first,
                                     const std::string& login = "moneil") {
    return {"/domain", domain, "/login", login, "/first", first, "/last", "Muster", "/usertype", "user",
            "/parentname", "Dom", "Admin", "/mail", "max@example.org"};
}

TEST_F(DomainProgram, ExitCodeTellsEnteredRefusedAndFailedRunsApart) {
    if (!useDirectory(withOrganisation())) GTEST_SKIP() << slapd->reason();
    connectAgent();
    db->sql("INSERT INTO `User` (ID, KontoAnmeldeName, BenutzerNameInAD, userTyp, allowedDomain) "
            "VALUES (13, 'da', 'Dom Admin', 'domadmin', -1)");
    kwm::RegistryStringSchreiben("Software\\Ravelin\\InstallV", "RmFsc2U=");
    const std::string label(60, 'l');
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        const char* says;  // on standard output
        const char* rows;  // first names of the rows with the login afterwards
    } cases[] = {
        {"no switches", {}, kwm::kKonsoleAbgelehnt, "All parameters required.\r\n", "-\n"},
        {"a path in the domain", commandLine("kunde-01.test\\evil", "Max"), kwm::kKonsoleAbgelehnt,
         "Invalid domain 'kunde-01.test\\evil'", "-\n"},
        {"a first name longer than its column", commandLine("kunde.example", std::string(60, 'M')),
         kwm::kKonsoleAbgelehnt, "/first is too long for column 'Vorname' (50 characters at most).", "-\n"},
        {"a domain longer than its column",
         commandLine(label + "." + label + "." + label + "." + label + "." + label + ".example", "Max"),
         kwm::kKonsoleAbgelehnt, "/domain is too long for column 'DomainInExchange' (100 characters at most).",
         "-\n"},
        {"entered and provisioned", commandLine("kunde.example", "Max"), kwm::kKonsoleFertig, "Ready.\r\n", "Max\n"},
        // The login is taken by the row just entered, which is no created account to mark.
        {"neither written nor found", commandLine("kunde.example", "Moritz"), kwm::kKonsoleDatenbankFehler,
         "The new user could not be written to the database, and no created user of the same name was found to "
         "mark. The database returned the following error:\r\n\r\nDuplicate entry 'moneil' for key "
         "'KontoAnmeldeName'",
         "Max\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out;
        EXPECT_EQ(run(c.args, out), c.exitCode) << out;
        EXPECT_NE(out.find(c.says), std::string::npos) << out;
        EXPECT_EQ(db->sql("SELECT IFNULL(GROUP_CONCAT(Vorname), '-') FROM `User` WHERE KontoAnmeldeName='moneil'"),
                  c.rows)
            << "a refused account is not entered, not even in part";
    }

    // While the database refuses the tool, it says so on standard error at every retry (that it goes
    // on once let in is the connection's own test).
    db->sql("CREATE USER 'gesperrt'@'%' IDENTIFIED BY 'pw' ACCOUNT LOCK; GRANT ALL ON exchange.* TO 'gesperrt'@'%';", "");
    ini["DatenbankServerBenutzername"] = "gesperrt";
    ini["DatenbankServerPasswort"] = "pw";
    writeIni();
    const pid_t pid = start(commandLine("zwei.example", "Max", "mzwei"));
    ASSERT_GT(pid, 0);
    const auto retries = [&] {
        const std::string err = ravelin::test::readFile(program.path() / "stderr.txt");
        size_t n = 0;
        for (size_t at = 0; (at = err.find("cannot be reached (", at)) != std::string::npos; ++at) ++n;
        return n;
    };
    for (int i = 0; i < 600 && retries() < 3; ++i) usleep(50000);
    EXPECT_GE(retries(), 3u);
    kill(pid, SIGTERM);
    std::string out;
    wait(pid, out);
    EXPECT_EQ(db->sql("SELECT COUNT(*) FROM `User` WHERE Domain='zwei.example'"), "0\n");
    db->sql("DROP USER 'gesperrt'@'%';", "");
}

}  // namespace
