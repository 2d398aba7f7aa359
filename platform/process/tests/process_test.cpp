#include "platform/process/process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;
using platform::process::splitCommandLine;

namespace {

struct SplitCase {
    const char* line;
    std::vector<std::string> args;
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.line; }

class Split : public ::testing::TestWithParam<SplitCase> {};

TEST_P(Split, FollowsWindowsRules) {
    EXPECT_EQ(splitCommandLine(GetParam().line), GetParam().args) << GetParam().line;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Split,
    ::testing::Values(
        SplitCase{"KARVO.EXE s", {"KARVO.EXE", "s"}},
        SplitCase{"KARVO.EXE  a\tb  s", {"KARVO.EXE", "a", "b", "s"}},
        SplitCase{"KARVO.EXE -x foos", {"KARVO.EXE", "-x", "foos"}},
        SplitCase{R"("C:\Program Files\a.exe" x)", {R"(C:\Program Files\a.exe)", "x"}},
        SplitCase{R"(C:\dir\"a b" x)", {R"(C:\dir\"a)", "b x"}},
        SplitCase{R"(p "a b" c)", {"p", "a b", "c"}},
        SplitCase{R"(p a\\\"b)", {"p", R"(a\"b)"}},
        SplitCase{R"(p a\\"b c" d)", {"p", R"(a\b c)", "d"}},
        SplitCase{R"(p a\\b \)", {"p", R"(a\\b)", "\\"}},
        SplitCase{R"(p "a""b" c)", {"p", "a\"b c"}},
        SplitCase{R"(p "" x)", {"p", "", "x"}},
        SplitCase{R"(p $(id) `id` ;rm |x)", {"p", "$(id)", "`id`", ";rm", "|x"}},
        SplitCase{" p a", {"", "p", "a"}},
        SplitCase{"p a   ", {"p", "a"}},
        SplitCase{"", {}}));

class Start : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/ravelin-process-XXXXXX";
        dir = mkdtemp(tmpl);
        script = dir / "rec";
        std::ofstream(script) << "#!/bin/sh\npwd > \"$(dirname \"$0\")/out\"\n"
                                 "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$(dirname \"$0\")/out\"; done\n"
                                 "exit 7\n";
        fs::permissions(script, fs::perms::owner_all);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string out() {
        std::ifstream in(dir / "out");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    fs::path dir, script;
};

TEST_F(Start, RunPassesArgumentsUnchangedAndReturnsExitCode) {
    const auto f = platform::process::run({script, "a b", "$(touch x)", "*"}, {dir / "sub", false});
    EXPECT_EQ(f.error, 2);  // missing directory
    fs::create_directory(dir / "sub");
    const auto g = platform::process::run({script, "a b", "$(touch x)", "*"}, {dir / "sub", true});
    ASSERT_EQ(g.error, 0);
    EXPECT_EQ(g.exitCode, 7);
    EXPECT_EQ(out(), (dir / "sub").string() + "\na b\n$(touch x)\n*\n");
    EXPECT_FALSE(fs::exists(dir / "sub" / "x"));
}

TEST_F(Start, MissingOrNotExecutableProgramGivesWin32Code) {
    EXPECT_EQ(platform::process::start({(dir / "none").string()}).error, 2);
    fs::permissions(script, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(platform::process::start({script.string()}).error, 5);
}

TEST_F(Start, StartDoesNotWait) {
    std::ofstream(script) << "#!/bin/sh\nexec sleep 2\n";
    const auto t0 = std::chrono::steady_clock::now();
    const auto s = platform::process::start({script.string()});
    ASSERT_EQ(s.error, 0);
    EXPECT_GT(s.pid, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
}

TEST_F(Start, StandardInputReachesTheChildAndAnUnreadOneDoesNoHarm) {
    std::ofstream(script) << "#!/bin/sh\ncat > \"$0.in\"\n";
    const std::string text(300000, 'x');  // more than a pipe holds
    platform::process::StartOptions o;
    o.standardInput = text + "\nende";
    ASSERT_EQ(platform::process::run({script.string()}, o).error, 0);
    std::ifstream in(script.string() + ".in");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text + "\nende");

    std::ofstream(script) << "#!/bin/sh\nexit 3\n";
    EXPECT_EQ(platform::process::run({script.string()}, o).exitCode, 3);  // the writer got EPIPE
}

TEST(SystemDirectory, ComesFromTheSetting) {
    setenv("KWM_SYSTEM_DIR", "/opt/sys", 1);
    EXPECT_EQ(platform::process::systemDirectory(), "/opt/sys");
    unsetenv("KWM_SYSTEM_DIR");
    EXPECT_EQ(platform::process::systemDirectory(), "");
}

}  // namespace
