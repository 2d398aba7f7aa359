#include "platform/ini/ini.h"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;
using platform::ini::getPrivateProfileString;
using platform::ini::kSettingBufferSize;

namespace {

class IniTest : public ::testing::Test {
protected:
    void SetUp() override {
        file_ = fs::temp_directory_path() / ("ini-test-" + std::to_string(getpid()) + ".ini");
        // Windows-1252 bytes and CR LF line ends, as the file is written on Windows.
        std::ofstream out(file_, std::ios::binary);
        out << "; comment line\r\n"
               "TopKey=outside any section\r\n"
               "[Ravelin]\r\n"
               "DatenbankServerIP = 10.0.0.5  \r\n"
               "ExchangeVollst\xe4ndigerDomainName=firma.local\r\n"
               "Quoted=\"  spaced  \"\r\n"
               "Single='x'\r\n"
               "Mismatch=\"x'\r\n"
               "OneQuote=\"\r\n"
               "Empty=\r\n"
               "Equals=a=b\r\n"
               "NoEqualsSign\r\n"
               "Dup=first\r\n"
               "dup=second\r\n"
               "Umlaut=Gr\xf6\xdf" "e \x80\r\n"
               "Long=" << std::string(300, 'L') << "\r\n"
               "  [ Mailbox ]  \n"
               "MailboxStoreQuota=500000\n"
               "[ravelin]\n"
               "Later=from the second section\n";
    }
    void TearDown() override { fs::remove(file_); }

    fs::path file_;
};

TEST_F(IniTest, ReadsLikeGetPrivateProfileString) {
    struct Case {
        const char* section;
        const char* key;
        const char* defaultText;
        std::string value;
        unsigned long count;
    };
    const std::vector<Case> cases = {
        {"Ravelin", "DatenbankServerIP", "default", "10.0.0.5", 8},
        {"RAVELIN", "datenbankserverip", "default", "10.0.0.5", 8},
        {"Ravelin", "EXCHANGEVOLLSTÄNDIGERDOMAINNAME", "default", "firma.local", 11},
        {"Ravelin", "Quoted", "default", "  spaced  ", 10},
        {"Ravelin", "Single", "default", "x", 1},
        {"Ravelin", "Mismatch", "default", "\"x'", 3},
        {"Ravelin", "OneQuote", "default", "\"", 1},
        {"Ravelin", "Empty", "default", "", 0},
        {"Ravelin", "Equals", "default", "a=b", 3},
        {"Ravelin", "NoEqualsSign", "default", "default", 7},
        {"Ravelin", "Dup", "default", "first", 5},
        {"Ravelin", "Umlaut", "default", "Größe €", 7},
        {"Ravelin", "Long", "default", std::string(254, 'L'), 254},
        {"mailbox", "MailboxStoreQuota", "default", "500000", 6},
        {"Mailbox", "DatenbankServerIP", "default", "default", 7},
        {"Ravelin", "Later", "default", "default", 7},
        {"Ravelin", "TopKey", "default", "default", 7},
        {"Missing", "DatenbankServerIP", "default", "default", 7},
        {"Ravelin", "Missing", "fallback  ", "fallback", 8},
        {"Ravelin", "Missing", "", "", 0},
    };
    for (const auto& c : cases) {
        std::string got = "stale";
        const unsigned long n =
            getPrivateProfileString(c.section, c.key, c.defaultText, got, kSettingBufferSize, file_);
        EXPECT_EQ(got, c.value) << c.section << "/" << c.key;
        EXPECT_EQ(n, c.count) << c.section << "/" << c.key;
    }
}

TEST_F(IniTest, MissingFileGivesTheDefaultCutToTheBuffer) {
    std::string got;
    EXPECT_EQ(getPrivateProfileString("Ravelin", "DatenbankServerIP", "default", got,
                                      kSettingBufferSize, file_.string() + ".missing"), 7u);
    EXPECT_EQ(got, "default");
    EXPECT_EQ(getPrivateProfileString("Ravelin", "Missing", std::string(400, 'd'), got,
                                      kSettingBufferSize, file_), 254u);
    EXPECT_EQ(got, std::string(254, 'd'));
    EXPECT_EQ(getPrivateProfileString("Ravelin", "DatenbankServerIP", "default", got, 4, file_), 3u);
    EXPECT_EQ(got, "10.");
}

}  // namespace
