#include "platform/instance/instance.h"

#include "platform/error/error.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {
namespace fs = std::filesystem;
using platform::instance::anotherInstanceRuns;
using platform::instance::registerInstance;

// instance_holder running as its own process; its registration ends with its standard input.
class Holder {
public:
    explicit Holder(const std::string& title, bool withChild = false) {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) std::abort();
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        std::vector<std::string> args{INSTANCE_HOLDER, title};
        if (withChild) args.push_back("--child");
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, INSTANCE_HOLDER, &fa, nullptr, argv.data(), environ) != 0) {
            std::abort();
        }
        posix_spawn_file_actions_destroy(&fa);
        close(in[0]);
        close(out[1]);
        stdin_ = in[1];
        stdout_ = fdopen(out[0], "r");
        if (withChild) child_ = std::stoi(line().substr(6));
        prev_ = line() == "prev=1";
    }
    ~Holder() {
        end();
        if (child_ > 0) kill(child_, SIGKILL), waitpid(child_, nullptr, 0);
        fclose(stdout_);
    }
    bool prevInstance() const { return prev_; }
    pid_t child() const { return child_; }
    void end() {
        if (pid_ <= 0) return;
        close(stdin_);
        waitpid(pid_, nullptr, 0);
        pid_ = 0;
    }
    void killHard() {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        close(stdin_);
        pid_ = 0;
    }

private:
    std::string line() {
        char buf[64] = {};
        if (!fgets(buf, sizeof buf, stdout_)) return {};
        std::string s(buf);
        if (!s.empty() && s.back() == '\n') s.pop_back();
        return s;
    }
    pid_t pid_ = 0;
    pid_t child_ = 0;
    int stdin_ = -1;
    FILE* stdout_ = nullptr;
    bool prev_ = false;
};

class InstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/instance-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("XDG_RUNTIME_DIR");
        unsetenv("TMPDIR");
        fs::remove_all(dir_);
    }
    fs::path dir_;
};

TEST_F(InstanceTest, LaterInstancesSeeEveryEarlierOneUntilAllEnd) {
    Holder first("KWM");
    EXPECT_FALSE(first.prevInstance());
    Holder second("KWM");
    EXPECT_TRUE(second.prevInstance());
    EXPECT_TRUE(anotherInstanceRuns("KWM"));

    first.end();  // the second instance still runs
    EXPECT_TRUE(anotherInstanceRuns("KWM"));
    Holder third("KWM");
    EXPECT_TRUE(third.prevInstance());
    second.end();
    third.end();
    EXPECT_FALSE(anotherInstanceRuns("KWM"));
}

TEST_F(InstanceTest, KilledInstanceLeavesNoTrace) {
    Holder crashed("PXR");
    crashed.killHard();
    EXPECT_FALSE(anotherInstanceRuns("PXR"));
    Holder next("PXR");
    EXPECT_FALSE(next.prevInstance());
}

TEST_F(InstanceTest, TitlesAreSeparateAndTheEmptyTitleIsOne) {
    Holder kwm("KWM");
    Holder untitled("");
    EXPECT_FALSE(untitled.prevInstance());
    EXPECT_FALSE(anotherInstanceRuns("PXR"));
    EXPECT_FALSE(anotherInstanceRuns("kwm"));
    EXPECT_TRUE(anotherInstanceRuns(""));
    Holder odd("../a b/KWM");
    EXPECT_FALSE(odd.prevInstance());
    EXPECT_TRUE(anotherInstanceRuns("../a b/KWM"));
    for (const auto& entry : fs::directory_iterator(dir_)) {
        EXPECT_EQ(entry.path().parent_path(), dir_);
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 4);  // + gate
}

TEST_F(InstanceTest, OwnRegistrationDoesNotCount) {
    EXPECT_FALSE(registerInstance("Own"));
    EXPECT_FALSE(anotherInstanceRuns("Own"));
    EXPECT_FALSE(registerInstance("Own"));  // the first answer stays
    {
        Holder other("Own");
        EXPECT_TRUE(other.prevInstance());
        EXPECT_TRUE(anotherInstanceRuns("Own"));
    }
    EXPECT_FALSE(anotherInstanceRuns("Own"));
    Holder later("Own");  // this process still holds its registration
    EXPECT_TRUE(later.prevInstance());
}

TEST_F(InstanceTest, ChildrenOfAnInstanceDoNotHoldItsLock) {
    Holder agent("KWM", /*withChild=*/true);
    ASSERT_GT(agent.child(), 0);
    agent.end();
    ASSERT_EQ(kill(agent.child(), 0), 0) << "the child should still run";
    EXPECT_FALSE(anotherInstanceRuns("KWM"));
}

TEST_F(InstanceTest, RuntimeFolderFallsBackToAPrivateFolderBelowTmp) {
    setenv("XDG_RUNTIME_DIR", "relative/path", 1);
    setenv("TMPDIR", dir_.c_str(), 1);
    const fs::path expected = dir_ / ("ravelin-" + std::to_string(geteuid()));
    EXPECT_EQ(platform::instance::runtimeFolder(), expected);
    struct stat st {};
    ASSERT_EQ(stat(expected.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    unsetenv("XDG_RUNTIME_DIR");
    Holder kwm("KWM");
    EXPECT_TRUE(fs::exists(expected / "ravelin-instance-KWM.lock"));
}

TEST_F(InstanceTest, ForeignOrOpenFallbackFolderIsRefused) {
    unsetenv("XDG_RUNTIME_DIR");
    setenv("TMPDIR", dir_.c_str(), 1);
    const fs::path name = dir_ / ("ravelin-" + std::to_string(geteuid()));
    const fs::path elsewhere = dir_ / "elsewhere";
    fs::create_directory(elsewhere);
    fs::permissions(elsewhere, fs::perms::owner_all);
    fs::create_directory_symlink(elsewhere, name);
    EXPECT_THROW(registerInstance("Symlinked"), platform::Error);

    fs::remove(name);
    fs::create_directory(name);
    fs::permissions(name, fs::perms::owner_all | fs::perms::group_write);
    EXPECT_THROW(anotherInstanceRuns("Open"), platform::Error);
}

}  // namespace
