// The checker's reading of script lines: the shell's quoting, as the agent's scripts use it.
#include "tests/exchange2007/powershell.h"

#include <gtest/gtest.h>

namespace ps = ravelin::test::ps;

// Each row pairs a line with the texts words() must cut from it. Inside single quotes $, backtick
// and double quotes stay as they are; only '' collapses, to one quote.
TEST(PowerShellWords, QuotingRules) {
    struct Case {
        const char* line;
        std::vector<std::string> words;
    } cases[] = {
        {"'O''Brien $(x) `n \"q\"'", {"O'Brien $(x) `n \"q\""}},
        {"'a\u2019\u2019b' \u2018c\u2019", {"a\u2019b", "c"}},  // typographic quotes are quotes
        {"\"a`\"b`$c``d\" \"x\"\"y\"", {"a\"b$c`d", "x\"y"}},
        {"\"`\u201Cz`\u201D\"", {"\u201Cz\u201D"}},  // an escaped typographic double quote is a character
        {"bare`$x -Deny:$true", {"bare$x", "-Deny:$true"}},
        {"$t.Add(\"smtp:a\" )", {"$t.Add", "(", "smtp:a", ")"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> got;
        for (const auto& w : ps::words(c.line)) got.push_back(w.text);
        EXPECT_EQ(got, c.words) << c.line;
    }
    // 'a'' fails because the doubled quote counts as text and nothing closes the word. In the last
    // line the typographic quote closes the text that the plain one opened, so the final " opens
    // another that never ends.
    for (const char* bad : {"'open", "\"open", "\"a $x\"", "'a''", "\"\u201Cz\""}) {
        EXPECT_THROW(ps::words(bad), std::runtime_error) << bad;
    }
}

TEST(PowerShellWords, CommandParameters) {
    const auto c = ps::command("Add-PublicFolderClientPermission -Identity '\\d' -User 'o''k' -AccessRights "
                               "CreateItems, DeleteOwnedItems -Confirm:$false -Force");
    EXPECT_EQ(c.name, "Add-PublicFolderClientPermission");
    EXPECT_EQ(c.params, (std::map<std::string, std::string>{{"identity", "\\d"},
                                                            {"user", "o'k"},
                                                            {"accessrights", "CreateItems, DeleteOwnedItems"},
                                                            {"confirm", "$false"},
                                                            {"force", ""}}));
    // Quoting keeps the comma and equals signs of a DN from being read as operators, so the whole
    // text arrives as the name.
    const auto a = ps::command("$x = 'CN=a,DC=b'");
    EXPECT_EQ(a.assignedTo, "$x");
    EXPECT_TRUE(a.nameQuoted);
    EXPECT_EQ(a.name, "CN=a,DC=b");
}
