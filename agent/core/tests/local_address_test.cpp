#include "agent/core/local_address.h"

#include <gtest/gtest.h>

#include <regex>

#include "agent/core/program_folder.h"
#include "agent/core/tests/test_support.h"

using namespace kwm;

TEST(LocalAddress, DottedFormInNetworkOrder) {
    EXPECT_EQ(dottedIPv4({10, 0, 0, 5}), "10.0.0.5");
    EXPECT_EQ(dottedIPv4({192, 168, 100, 255}), "192.168.100.255");
    EXPECT_EQ(dottedIPv4({0, 0, 0, 0}), "0.0.0.0");
}

TEST(LocalAddress, LookUp) {
    EXPECT_EQ(firstIPv4Of("127.0.0.1"), "127.0.0.1");
    EXPECT_EQ(firstIPv4Of("localhost"), "127.0.0.1");
    EXPECT_EQ(firstIPv4Of(""), "");
    EXPECT_EQ(firstIPv4Of("no host name"), "");  // not a name: fails without asking a name server
    const std::string own = GetLocalIP();
    EXPECT_TRUE(own.empty() || std::regex_match(own, std::regex(R"(\d{1,3}(\.\d{1,3}){3})"))) << own;
}

TEST(ProgramFolder, OverrideAndNotation) {
    {
        test::TempProgramFolder folder;
        ::setenv("KWM_PROGRAM_DIR", (folder.path().string() + "/").c_str(), 1);
        EXPECT_EQ(programFolder(), folder.path().string());
        EXPECT_EQ(programFolderText(), folder.path().string() + "\\");
        EXPECT_EQ(toFsPath(programFolderText() + "ExchangeScripts\\Template\\a.cmd"),
                  folder.path() / "ExchangeScripts" / "Template" / "a.cmd");
    }
    // Without the variable: the folder of the running executable.
    EXPECT_EQ(programFolder(), std::filesystem::read_symlink("/proc/self/exe").parent_path().string());
    EXPECT_EQ(toFsPath("/\\KWMLog.txt"), std::filesystem::path("/KWMLog.txt"));
}
