// The built Domain program on private servers: one account from its command line, entered and
// provisioned in one cycle.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <vector>

#include "agent/core/settings.h"
#include "tests/agent/agent_fixture.h"

extern char** environ;

namespace {

class DomainProgram : public ravelin::test::AgentTest {
protected:
    // Runs the program with the arguments; its standard output lands in `out`.
    int run(const std::vector<std::string>& args, std::string& out) {
        std::vector<std::string> argv{DOMAIN_PROGRAM};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> cargv;
        for (auto& a : argv) cargv.push_back(a.data());
        cargv.push_back(nullptr);
        const auto file = program.path() / "stdout.txt";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = -1;
        const int rc = posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) return -1;
        int status = 0;
        waitpid(pid, &status, 0);
        out = ravelin::test::readFile(file);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
};

TEST_F(DomainProgram, EntersAndProvisionsTheAccountOfItsCommandLine) {
    if (!useDirectory()) GTEST_SKIP() << slapd->reason();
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
    EXPECT_EQ(out,
              "Parent ID is '13'.\r\n"
              "\r\nWriting new user to the database...\r\n\r\n"
              "Database updated.\r\n"
              "Creating Exchange user...\r\n\r\n"
              "Ready.\r\n\r\n");
    EXPECT_EQ(db->sql("SELECT BenutzerNameInAD, Server, Strasse, parentID, userTyp, externeEmail FROM `User` "
                      "WHERE KontoAnmeldeName='moneil'"),
              "Max O'Neil\tlocalhost\tK\t13\tuser\tmax@example.org\n");
    // The cycle took the row up: its domain unit is in the directory.
    const auto found =
        platform::directory::Query("<LDAP://" + slapd->suffix() + ">;(ou=kunde.example);ADsPath;onelevel");
    EXPECT_EQ(found.rows.size(), 1u);
}

}  // namespace
