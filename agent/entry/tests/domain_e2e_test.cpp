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
    ravelin::test::SlapdServer::Options withOrganisation;
    withOrganisation.organisation = "Hosting AG";
    if (!useDirectory(withOrganisation)) GTEST_SKIP() << slapd->reason();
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

}  // namespace
