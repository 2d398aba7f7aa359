#include "platform/eventlog/eventlog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace platform::eventlog;

TEST(EventLog, OneLinePerEntryReadBackWithItsFields) {
    char tmpl[] = "/tmp/ravelin-eventlog-XXXXXX";
    const fs::path dir = mkdtemp(tmpl);
    setenv("RAVELIN_EVENTLOG_DIR", (dir / "log").c_str(), 1);
    EXPECT_TRUE(readEntries().empty());
    ASSERT_EQ(reportEvent("KARVO", EVENTLOG_ERROR_TYPE, 0, 0, {"KARVO Service Error: 32", "a\tb\nc\\d"}), 0);
    ASSERT_EQ(reportEvent("Other", EVENTLOG_INFORMATION_TYPE, 3, 7, {}), 0);

    std::ifstream in(applicationLog());
    std::string l1, l2, l3;
    std::getline(in, l1);
    std::getline(in, l2);
    EXPECT_FALSE(std::getline(in, l3));
    EXPECT_NE(l1.find("\tError\tKARVO\t0\t0\tKARVO Service Error: 32\ta\\tb\\nc\\\\d"), std::string::npos) << l1;

    const auto e = readEntries();
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].type, "Error");
    EXPECT_EQ(e[0].source, "KARVO");
    EXPECT_EQ(e[0].strings, (std::vector<std::string>{"KARVO Service Error: 32", "a\tb\nc\\d"}));
    EXPECT_EQ(e[1].type, "Information");
    EXPECT_EQ(e[1].category, 3);
    EXPECT_EQ(e[1].eventId, 7u);
    fs::remove_all(dir);
}
