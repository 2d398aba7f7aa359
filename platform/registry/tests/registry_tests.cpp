#include "platform/registry/registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace reg = platform::registry;
namespace fs = std::filesystem;
using reg::Hive;

namespace {

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/registry-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        setenv("RAVELIN_REGISTRY_DIR", dir_.c_str(), 1);
    }
    void TearDown() override {
        std::error_code ec;
        fs::permissions(dir_, fs::perms::owner_all, ec);
        fs::remove_all(dir_, ec);
        unsetenv("RAVELIN_REGISTRY_DIR");
    }

    static std::string readFile(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    fs::path dir_;
};

std::vector<uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST_F(RegistryTest, OperationsGiveWin32Codes) {
    enum Op { Create, Open, DelKey, DelTree, Set, Query, DelValue };
    struct Step {
        Op op;
        std::string path;
        long expected;
        std::string name = "v";
    };
    const std::string longName(256, 'x');
    const std::vector<Step> steps = {
        {Open, "", reg::ERROR_SUCCESS},
        {Open, "A", reg::ERROR_FILE_NOT_FOUND},
        {Query, "A", reg::ERROR_FILE_NOT_FOUND},
        {Create, "A\\B\\C", reg::ERROR_SUCCESS},
        {Create, "a\\b\\c", reg::ERROR_SUCCESS},
        {Open, "a\\B", reg::ERROR_SUCCESS},
        {Open, "A\\B\\C\\D", reg::ERROR_FILE_NOT_FOUND},
        {Set, "A\\B\\X", reg::ERROR_FILE_NOT_FOUND},
        {Set, "A\\B", reg::ERROR_SUCCESS},
        {Query, "a\\b", reg::ERROR_SUCCESS, "V"},
        {Query, "A\\B", reg::ERROR_FILE_NOT_FOUND, "w"},
        {DelValue, "A\\B", reg::ERROR_SUCCESS},
        {DelValue, "A\\B", reg::ERROR_FILE_NOT_FOUND},
        {DelKey, "A\\B", reg::ERROR_ACCESS_DENIED},
        {DelKey, "A\\Q", reg::ERROR_FILE_NOT_FOUND},
        {DelKey, "", reg::ERROR_ACCESS_DENIED},
        {Create, "A\\\\B", reg::ERROR_INVALID_PARAMETER},
        {Create, "\\A", reg::ERROR_INVALID_PARAMETER},
        {Open, "A\\", reg::ERROR_INVALID_PARAMETER},
        {Create, longName, reg::ERROR_INVALID_PARAMETER},
        {Create, std::string(255, 'x'), reg::ERROR_SUCCESS},
        {DelKey, "A\\B\\C", reg::ERROR_SUCCESS},
        {Open, "A\\B\\C", reg::ERROR_FILE_NOT_FOUND},
        {DelTree, "a", reg::ERROR_SUCCESS},
        {Open, "A\\B", reg::ERROR_FILE_NOT_FOUND},
        {DelTree, "A", reg::ERROR_FILE_NOT_FOUND},
        {Open, std::string(255, 'X'), reg::ERROR_SUCCESS},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        reg::Value v;
        long got = -1;
        switch (s.op) {
        case Create: got = reg::createKey(Hive::LocalMachine, s.path); break;
        case Open: got = reg::openKey(Hive::LocalMachine, s.path); break;
        case DelKey: got = reg::deleteKey(Hive::LocalMachine, s.path); break;
        case DelTree: got = reg::deleteTree(Hive::LocalMachine, s.path); break;
        case Set: got = reg::setValue(Hive::LocalMachine, s.path, s.name, reg::REG_SZ, bytes("x")); break;
        case Query: got = reg::queryValue(Hive::LocalMachine, s.path, s.name, v); break;
        case DelValue: got = reg::deleteValue(Hive::LocalMachine, s.path, s.name); break;
        }
        EXPECT_EQ(got, s.expected) << "step " << i << " path " << s.path;
    }
}

TEST_F(RegistryTest, NamesIgnoreCaseAndKeepTheirFirstSpelling) {
    ASSERT_EQ(reg::createKey(Hive::CurrentUser, "Software\\Ravelin"), 0);
    ASSERT_EQ(reg::createKey(Hive::CurrentUser, "SOFTWARE\\ravelin\\InstallV"), 0);
    ASSERT_EQ(reg::createKey(Hive::CurrentUser, "software\\Größe"), 0);
    EXPECT_EQ(reg::openKey(Hive::CurrentUser, "SOFTWARE\\GRÖßE"), 0);

    std::vector<std::string> names;
    ASSERT_EQ(reg::enumKeys(Hive::CurrentUser, "", names), 0);
    EXPECT_EQ(names, std::vector<std::string>{"Software"});
    ASSERT_EQ(reg::enumKeys(Hive::CurrentUser, "software", names), 0);
    EXPECT_EQ(names, (std::vector<std::string>{"Größe", "Ravelin"}));

    ASSERT_EQ(reg::setValue(Hive::CurrentUser, "Software\\Ravelin", "String", 0, bytes("one")), 0);
    ASSERT_EQ(reg::setValue(Hive::CurrentUser, "Software\\Ravelin", "Beta", 0, bytes("b")), 0);
    ASSERT_EQ(reg::setValue(Hive::CurrentUser, "software\\RAVELIN", "STRING", 4, reg::dwordData(7)), 0);
    reg::Value v;
    ASSERT_EQ(reg::queryValue(Hive::CurrentUser, "Software\\Ravelin", "string", v), 0);
    EXPECT_EQ(v.type, 4u);
    EXPECT_EQ(v.data, reg::dwordData(7));
    ASSERT_EQ(reg::enumValues(Hive::CurrentUser, "Software\\Ravelin", names), 0);
    EXPECT_EQ(names, (std::vector<std::string>{"String", "Beta"}));

    // The two hives are separate.
    EXPECT_EQ(reg::openKey(Hive::LocalMachine, "Software"), reg::ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, ValuesKeepTypeAndBytes) {
    struct Case {
        std::string name;
        uint32_t type;
        std::vector<uint8_t> data;
    };
    std::vector<uint8_t> big(200000);
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7);
    const std::vector<Case> cases = {
        {"String", reg::REG_NONE, bytes("Zm9v\xe4")},
        {"", reg::REG_SZ, reg::wideStringData("C:\\Daten äöü")},
        {"Empty", reg::REG_BINARY, {}},
        {"Nul", reg::REG_BINARY, {0, 0, 0xff, 0, 0x80}},
        {"Count", reg::REG_DWORD, reg::dwordData(0xdeadbeef)},
        {"Short dword", reg::REG_DWORD, {1, 2}},
        {"Multi", reg::REG_MULTI_SZ, {'a', 0, 0, 0, 0, 0}},
        {"Odd type", 0x12345678u, {9}},
        {"Big", reg::REG_BINARY, big},
        {"With\\backslash", reg::REG_EXPAND_SZ, reg::wideStringData("%PATH%")},
    };
    ASSERT_EQ(reg::createKey(Hive::LocalMachine, "K"), 0);
    for (const auto& c : cases)
        ASSERT_EQ(reg::setValue(Hive::LocalMachine, "K", c.name, c.type, c.data), 0) << c.name;
    for (const auto& c : cases) {
        reg::Value v;
        ASSERT_EQ(reg::queryValue(Hive::LocalMachine, "K", c.name, v), 0) << c.name;
        EXPECT_EQ(v.type, c.type) << c.name;
        EXPECT_EQ(v.data, c.data) << c.name;
    }
    EXPECT_EQ(reg::wideStringData("ab"), (std::vector<uint8_t>{'a', 0, 'b', 0, 0, 0}));
}

TEST_F(RegistryTest, DeleteTreeTakesOnlyTheSubtree) {
    for (const char* k : {"A\\B\\C\\D", "A\\BC", "A\\B c", "A\\B]", "A\\Ba\\X"})
        ASSERT_EQ(reg::createKey(Hive::LocalMachine, k), 0) << k;
    ASSERT_EQ(reg::setValue(Hive::LocalMachine, "A\\B\\C", "v", 1, bytes("x")), 0);
    ASSERT_EQ(reg::setValue(Hive::LocalMachine, "A\\BC", "v", 1, bytes("x")), 0);
    ASSERT_EQ(reg::deleteTree(Hive::LocalMachine, "a\\b"), 0);

    std::vector<std::string> names;
    ASSERT_EQ(reg::enumKeys(Hive::LocalMachine, "A", names), 0);
    EXPECT_EQ(names, (std::vector<std::string>{"B c", "Ba", "BC", "B]"}));
    reg::Value v;
    EXPECT_EQ(reg::queryValue(Hive::LocalMachine, "A\\BC", "v", v), 0);
    // A key made again under the old name starts without the old values.
    ASSERT_EQ(reg::createKey(Hive::LocalMachine, "A\\B\\C"), 0);
    EXPECT_EQ(reg::queryValue(Hive::LocalMachine, "A\\B\\C", "v", v), reg::ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, MessageTexts) {
    const std::vector<std::pair<long, std::string>> cases = {
        {0, "The operation completed successfully.\r\n"},
        {2, "The system cannot find the file specified.\r\n"},
        {5, "Access is denied.\r\n"},
        {87, "The parameter is incorrect.\r\n"},
        {1009, "The configuration registry database is corrupt.\r\n"},
        {4242, ""},
    };
    for (const auto& [code, text] : cases) EXPECT_EQ(reg::messageText(code), text) << code;
}

TEST_F(RegistryTest, HiveFilesAreOwnerOnlyAndMadeOnlyByWrites) {
    const fs::path nested = dir_ / "deeper" / "still";
    setenv("RAVELIN_REGISTRY_DIR", nested.c_str(), 1);
    EXPECT_EQ(reg::openKey(Hive::LocalMachine, "X"), reg::ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(fs::exists(nested));

    ASSERT_EQ(reg::createKey(Hive::LocalMachine, "X"), 0);
    const fs::path file = reg::hivePath(Hive::LocalMachine);
    EXPECT_EQ(file.parent_path(), nested);
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(fs::exists(reg::hivePath(Hive::CurrentUser)));
}

TEST_F(RegistryTest, DefaultFoldersFollowXdg) {
    unsetenv("RAVELIN_REGISTRY_DIR");
    setenv("XDG_CONFIG_HOME", "/cfg", 1);
    setenv("XDG_STATE_HOME", "/state", 1);
    EXPECT_EQ(reg::hivePath(Hive::CurrentUser), "/cfg/ravelin/registry/HKEY_CURRENT_USER.sqlite");
    EXPECT_EQ(reg::hivePath(Hive::LocalMachine), "/state/ravelin/registry/HKEY_LOCAL_MACHINE.sqlite");
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_STATE_HOME");
    const std::string home = getenv("HOME") ? getenv("HOME") : "";
    setenv("HOME", "/home/web", 1);
    EXPECT_EQ(reg::hivePath(Hive::CurrentUser), "/home/web/.config/ravelin/registry/HKEY_CURRENT_USER.sqlite");
    EXPECT_EQ(reg::hivePath(Hive::LocalMachine),
              "/home/web/.local/state/ravelin/registry/HKEY_LOCAL_MACHINE.sqlite");
    setenv("HOME", home.c_str(), 1);
}

TEST_F(RegistryTest, DamagedHiveGivesCodeAndStaysUntouched) {
    const fs::path file = reg::hivePath(Hive::LocalMachine);
    // Not a database at all.
    {
        std::ofstream(file, std::ios::binary) << std::string(4096, 'G');
    }
    const std::string before = readFile(file);
    reg::Value v;
    std::vector<std::string> names;
    EXPECT_EQ(reg::openKey(Hive::LocalMachine, "A"), reg::ERROR_BADDB);
    EXPECT_EQ(reg::createKey(Hive::LocalMachine, "A"), reg::ERROR_BADDB);
    EXPECT_EQ(reg::setValue(Hive::LocalMachine, "", "v", 1, bytes("x")), reg::ERROR_BADDB);
    EXPECT_EQ(reg::queryValue(Hive::LocalMachine, "", "v", v), reg::ERROR_BADDB);
    EXPECT_EQ(reg::enumKeys(Hive::LocalMachine, "", names), reg::ERROR_BADDB);
    EXPECT_EQ(reg::deleteTree(Hive::LocalMachine, ""), reg::ERROR_BADDB);
    EXPECT_EQ(readFile(file), before);

    // A real hive whose pages were overwritten in the middle.
    fs::remove(file);
    ASSERT_EQ(reg::createKey(Hive::LocalMachine, "K"), 0);
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(reg::setValue(Hive::LocalMachine, "K", "v" + std::to_string(i), 3,
                                std::vector<uint8_t>(500, 1)), 0);
    std::string content = readFile(file);
    ASSERT_GT(content.size(), 20000u);
    for (size_t i = 4096; i < content.size(); ++i) content[i] = static_cast<char>(0xA5);
    {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
    }
    const long q = reg::queryValue(Hive::LocalMachine, "K", "v150", v);
    EXPECT_TRUE(q == reg::ERROR_REGISTRY_CORRUPT || q == reg::ERROR_BADDB) << q;
    const long s = reg::setValue(Hive::LocalMachine, "K", "new", 1, bytes("x"));
    EXPECT_TRUE(s == reg::ERROR_REGISTRY_CORRUPT || s == reg::ERROR_BADDB) << s;
    EXPECT_EQ(readFile(file), content);
}

TEST_F(RegistryTest, HiveThatCannotBeOpenedIsAccessDenied) {
    // A folder where the file should be stops root as well.
    fs::create_directory(reg::hivePath(Hive::LocalMachine));
    reg::Value v;
    EXPECT_EQ(reg::openKey(Hive::LocalMachine, "A"), reg::ERROR_ACCESS_DENIED);
    EXPECT_EQ(reg::createKey(Hive::LocalMachine, "A"), reg::ERROR_ACCESS_DENIED);
    EXPECT_EQ(reg::queryValue(Hive::LocalMachine, "", "v", v), reg::ERROR_ACCESS_DENIED);
    // A hive folder below a plain file cannot be made.
    std::ofstream(dir_ / "plain") << "x";
    setenv("RAVELIN_REGISTRY_DIR", (dir_ / "plain" / "reg").c_str(), 1);
    EXPECT_EQ(reg::createKey(Hive::LocalMachine, "A"), reg::ERROR_ACCESS_DENIED);
}

namespace {

// Runs the checks in a child that first gives root up for nobody (root ignores file permissions)
// and owns `dir` from then on; gives the child's exit status, 0 when its checks passed.
int runWithoutRoot(const fs::path& dir, const std::function<void()>& checks) {
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (geteuid() == 0) {
            const passwd* nobody = getpwnam("nobody");
            const uid_t uid = nobody ? nobody->pw_uid : 65534;
            const gid_t gid = nobody ? nobody->pw_gid : 65534;
            if (chown(dir.c_str(), uid, gid) != 0 || setgroups(0, nullptr) != 0 || setgid(gid) != 0 ||
                setuid(uid) != 0 || geteuid() == 0) {
                std::perror("giving up root");
                _exit(3);
            }
        }
        checks();
        std::fflush(stdout);
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

TEST_F(RegistryTest, ReadOnlyFolderIsAccessDeniedButReadable) {
    const auto checks = [&] {
        ASSERT_EQ(reg::createKey(Hive::LocalMachine, "A"), 0);
        ASSERT_EQ(reg::setValue(Hive::LocalMachine, "A", "v", 1, bytes("x")), 0);
        fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
        reg::Value v;
        EXPECT_EQ(reg::queryValue(Hive::LocalMachine, "A", "v", v), 0);
        EXPECT_EQ(reg::setValue(Hive::LocalMachine, "A", "v", 1, bytes("y")), reg::ERROR_ACCESS_DENIED);
        EXPECT_EQ(reg::createKey(Hive::CurrentUser, "A"), reg::ERROR_ACCESS_DENIED);
        fs::permissions(reg::hivePath(Hive::LocalMachine), fs::perms::none);
        EXPECT_EQ(reg::openKey(Hive::LocalMachine, "A"), reg::ERROR_ACCESS_DENIED);
    };
    EXPECT_EQ(runWithoutRoot(dir_, checks), 0) << "the child's failures are shown above";
}

TEST_F(RegistryTest, SeveralProcessesWriteAtOnce) {
    constexpr int kProcesses = 4, kRounds = 60;
    ASSERT_EQ(reg::createKey(Hive::LocalMachine, "Shared"), 0);
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int failures = 0;
            for (int r = 0; r < kRounds; ++r) {
                const std::string key = "Shared\\P" + std::to_string(p) + "\\R" + std::to_string(r);
                failures += reg::createKey(Hive::LocalMachine, key) != 0;
                failures += reg::setValue(Hive::LocalMachine, "Shared", key, 4, reg::dwordData(r)) != 0;
                failures += reg::setValue(Hive::LocalMachine, "Shared", "last", 4, reg::dwordData(p)) != 0;
                if (r % 10 == 9)
                    failures += reg::deleteTree(Hive::LocalMachine,
                                                "Shared\\P" + std::to_string(p) + "\\R" + std::to_string(r - 1)) != 0;
            }
            _exit(failures == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::vector<std::string> values;
    ASSERT_EQ(reg::enumValues(Hive::LocalMachine, "Shared", values), 0);
    EXPECT_EQ(values.size(), static_cast<size_t>(kProcesses * kRounds + 1));
    for (int p = 0; p < kProcesses; ++p) {
        std::vector<std::string> keys;
        ASSERT_EQ(reg::enumKeys(Hive::LocalMachine, "Shared\\P" + std::to_string(p), keys), 0);
        EXPECT_EQ(keys.size(), static_cast<size_t>(kRounds - kRounds / 10)) << p;
    }
}

}  // namespace
