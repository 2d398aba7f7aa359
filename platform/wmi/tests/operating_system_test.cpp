#include "platform/wmi/wmi.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {
namespace fs = std::filesystem;
using platform::wmi::win32Shutdown;

// A power command that writes its arguments, one per line, to $RECORD and exits with $STATUS.
class PowerCommand : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/power-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        command_ = dir_ / "power";
        std::ofstream(command_) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"$RECORD\"\n"
                                   "exit \"${STATUS:-0}\"\n";
        fs::permissions(command_, fs::perms::owner_all);
        record_ = dir_ / "record";
        setenv("RECORD", record_.c_str(), 1);
        setenv("KWM_POWER_COMMAND", command_.c_str(), 1);
        unsetenv("STATUS");
    }
    void TearDown() override {
        unsetenv("KWM_POWER_COMMAND");
        unsetenv("RECORD");
        unsetenv("STATUS");
        fs::remove_all(dir_);
    }
    std::string recorded() {
        std::ifstream in(record_);
        std::stringstream s;
        s << in.rdbuf();
        fs::remove(record_);
        return s.str();
    }
    fs::path dir_, command_, record_;
};

TEST_F(PowerCommand, EachDocumentedFlagStartsItsAction) {
    struct Case {
        int flags;
        const char* args;
    } cases[] = {
        {0, "logoff\n"},   {4, "logoff\n--ignore-inhibitors\n"},
        {1, "halt\n"},     {5, "halt\n--ignore-inhibitors\n"},
        {2, "reboot\n"},   {6, "reboot\n--ignore-inhibitors\n"},
        {8, "poweroff\n"}, {12, "poweroff\n--ignore-inhibitors\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(win32Shutdown(c.flags), 0u) << c.flags;
        EXPECT_EQ(recorded(), c.args) << c.flags;
    }
}

TEST_F(PowerCommand, OtherFlagsStartNothing) {
    for (int flags : {3, 7, 9, 10, 16, 20, -1}) {
        EXPECT_EQ(win32Shutdown(flags), 87u) << flags;
    }
    EXPECT_EQ(recorded(), "");
}

TEST_F(PowerCommand, FailuresAreReturnedNotThrown) {
    setenv("STATUS", "3", 1);
    EXPECT_EQ(win32Shutdown(6), 1u);
    EXPECT_EQ(recorded(), "reboot\n--ignore-inhibitors\n");
    unsetenv("STATUS");

    fs::permissions(command_, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(win32Shutdown(6), 5u);  // no execute bit: not even root may run it
    setenv("KWM_POWER_COMMAND", (dir_ / "missing").c_str(), 1);
    EXPECT_EQ(win32Shutdown(6), 2u);
    setenv("KWM_POWER_COMMAND", "", 1);
    EXPECT_EQ(win32Shutdown(6), 2u);
    unsetenv("KWM_POWER_COMMAND");
    EXPECT_EQ(win32Shutdown(6), 2u);
    EXPECT_EQ(recorded(), "");
}

}  // namespace
