#include "agent/core/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>

#include "agent/core/tests/test_support.h"

using namespace kwm;

namespace {

class ConsoleTest : public ::testing::Test {
protected:
    ConsoleTest() {
        a.agent.timeText = [this] { return "T" + std::to_string(++ticks); };
    }
    test::TempProgramFolder folder;
    test::TestAgent a;
    int ticks = 0;
    std::string console() const { return a.window.consoleText(); }
};

}  // namespace

TEST_F(ConsoleTest, StatusWordClosesTheOpenLine) {
    fncInfo(a.agent, "Stelle Verbindung mit Datenbank 'User' her...", "OK");
    fncInfo(a.agent, "Stelle Verbindung mit Datenbank 'Email' her...", "OK");
    fncInfo(a.agent, "", "Fehlgeschlagen");
    EXPECT_EQ(console(),
              "OK\r\nT1 Stelle Verbindung mit Datenbank 'User' her...OK\r\n"
              "T2 Stelle Verbindung mit Datenbank 'Email' her...Fehlgeschlagen\r\nT3 ");
    EXPECT_TRUE(a.window.timerEnabled(Timer::Timer1));
}

TEST_F(ConsoleTest, EveryTwoHundredFiftiethCallClearsFirst) {
    for (int i = 1; i <= 249; ++i) fncInfo(a.agent, "Zeile " + std::to_string(i), "");
    EXPECT_EQ(console().substr(0, 12), "\r\nT1 Zeile 1");
    EXPECT_NE(console().find("T249 Zeile 249"), std::string::npos);
    fncInfo(a.agent, "Zeile 250", " OK");
    EXPECT_EQ(console(), " OK\r\nT250 Zeile 250");
    for (int i = 251; i <= 499; ++i) fncInfo(a.agent, "Zeile " + std::to_string(i), "");
    EXPECT_NE(console().find("T499 Zeile 499"), std::string::npos);
    EXPECT_EQ(console().substr(0, 15), " OK\r\nT250 Zeile");
    fncInfo(a.agent, "Zeile 500", ". OK");
    EXPECT_EQ(console(), ". OK\r\nT500 Zeile 500");
}

TEST_F(ConsoleTest, LogOnlyWhileCheckedWithoutStatusWordInWindows1252) {
    fncInfo(a.agent, "nicht im Log", "");
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "KWMLog.txt"));
    a.window.setChecked(Control::chkLogging, true);
    fncInfo(a.agent, "Pr\u00fcfe 'IPConfig' Tabelle...", "OK");
    fncInfo(a.agent, "", "Fehlgeschlagen");
    a.window.setChecked(Control::chkLogging, false);
    fncInfo(a.agent, "wieder aus", "");
    EXPECT_EQ(folder.read("KWMLog.txt"), "T2 Pr\xfc" "fe 'IPConfig' Tabelle...\r\nT3 \r\n");
}

TEST_F(ConsoleTest, LogAppendsToWhatIsThere) {
    folder.write("KWMLog.txt", "alt\r\n");
    a.window.setChecked(Control::chkLogging, true);
    fncInfo(a.agent, "neu", "");
    EXPECT_EQ(folder.read("KWMLog.txt"), "alt\r\nT1 neu\r\n");
}

TEST_F(ConsoleTest, UnwritableLogLeavesTheConsoleLine) {
    std::filesystem::create_directory(folder.path() / "KWMLog.txt");  // cannot be opened as a file
    a.window.setChecked(Control::chkLogging, true);
    EXPECT_NO_THROW(fncInfo(a.agent, "trotzdem", ""));
    EXPECT_EQ(console(), "\r\nT1 trotzdem");
    EXPECT_TRUE(a.dialogs.asked().empty());
}

TEST_F(ConsoleTest, DefaultTimeText) {
    a.agent.timeText = nullptr;
    fncInfo(a.agent, "x", "");
    EXPECT_TRUE(std::regex_match(console(), std::regex("\r\n\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d x")))
        << console();
}

namespace {

// Runs WriteLine with standard output sent to `fd`, and restores it.
bool writeLineTo(int fd, const std::string& text) {
    const int saved = ::dup(STDOUT_FILENO);
    ::dup2(fd, STDOUT_FILENO);
    const bool ok = WriteLine(text);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    return ok;
}

}  // namespace

TEST(WriteLineTest, WritesWindows1252WithoutLineEnd) {
    test::TempProgramFolder folder;
    const auto path = folder.path() / "out.txt";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(writeLineTo(fd, "Gr\u00fc\u00dfe"));
    EXPECT_TRUE(writeLineTo(fd, "\r\n"));
    ::close(fd);
    EXPECT_EQ(folder.read("out.txt"), "Gr\xfc\xdf" "e\r\n");
}

TEST(WriteLineTest, FailedWriteGivesFalse) {
    const int fd = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(writeLineTo(fd, "x"));
    ::close(fd);
}

TEST(WriteLineTest, ReaderGoneGivesFalseAndTheProgramGoesOn) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    EXPECT_FALSE(writeLineTo(fds[1], "x"));
    ::close(fds[1]);
}
