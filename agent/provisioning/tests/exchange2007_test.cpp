// Mailbox and single commands against a recording starter program.
#include "agent/provisioning/exchange2007.h"

#include <gtest/gtest.h>

#include "agent/core/agent.h"
#include "platform/error/error.h"
#include "platform/pause/pause.h"
#include "tests/exchange2007/recording_starter.h"

using namespace kwm;
using ravelin::test::RecordingStarter;

namespace {

// Everything a shell or cmd would read as more than text.
const std::string kBoese = "O'Brien $(Remove-Item x) `n \"q\"";

// The values cover the different quoting cases. A purely numeric quota stays bare, an empty one
// stays empty, and "2GB'; x" has to come out as '2GB''; x'. The password mixes both kinds of quote
// with a dollar sign and a backtick.
Mailbox2007 mailbox() {
    return {.UserPrincipalName = "max.muster@example.com",
            .Alias = "Max Muster",
            .Name = "MaxMuster",
            .OrganizationalUnit = "example.com",
            .Passwort = "p'w$x`y\"z",
            .Vorname = "Max",
            .Nachname = kBoese,
            .AngezeigterName = "Max M\u00fcller",
            .IssueWarningQuota = "1000000",
            .ProhibitSendQuota = "",
            .ProhibitSendReceiveQuota = "2GB'; x"};
}

// The recorder numbers the program starts from 1 and keeps the files as they were at that start,
// so a script can still be compared after the agent has deleted or overwritten it.
class Exchange2007 : public ::testing::Test {
protected:
    void SetUp() override {
        // A fixed time makes the console lines predictable, for example "T User is being
        // deleted...".
        t.agent.timeText = [] { return "T"; };
    }
    // The agent's pauses shrink by the same factor, so limits are written in unscaled
    // milliseconds. A scale of 0.01 turns 15000 into 150.
    std::chrono::milliseconds scaled(int ms) const {
        return std::chrono::milliseconds(static_cast<long>(ms * platform::pauseScale()));
    }
    // Builds the expected batch line that runs a script from the recorder's folder. The comparison
    // is exact, including the two spellings of the scripts folder and the closing CRLF.
    std::string shell(const std::string& script) const {
        const std::string o = rec.folder.path().string();
        return "powershell -PSConsoleFile \"" + o +
               "\\exchangescripts\\template\\exshell.psc1\" -Command \"& {" + o + "\\ExchangeScripts\\" +
               script + "}\"\r\n";
    }
    RecordingStarter rec;
    kwm::test::TestAgent t;
};

}  // namespace

TEST_F(Exchange2007, MailboxScriptQuotesEveryValueAndLeavesNoPasswordBehind) {
    const auto vorher = std::chrono::steady_clock::now();
    prcMailboxAnlegen2007(t.agent, mailbox());
    // Only a lower bound is checked: the pauses may not be left out, but a slow machine does not
    // fail the test.
    EXPECT_GE(std::chrono::steady_clock::now() - vorher, scaled(15000));
    // Start 1 creates the mailbox and start 2 sets the quotas. The records read below exist only
    // once both have happened, hence the fatal assertion.
    ASSERT_TRUE(rec.waitFor(2));

    // The text up to the first newline is cut off, which leaves the batch file's name as the sole
    // argument.
    EXPECT_EQ(rec.recorded(1, "argv").substr(rec.recorded(1, "argv").find('\n') + 1), "ps_starting.bat\n");
    EXPECT_EQ(rec.recorded(1, "ps_starting.bat"),
              "echo \"Batchdatei 2 wird verwarbeitet...\"\r\n" + shell("create07.ps1"));
    // Inside PowerShell single quotes only the quote itself needs doubling; $, backtick and double
    // quote stay literal. The u umlaut is expected as the single byte FC, not as two UTF-8 bytes.
    EXPECT_EQ(rec.recorded(1, "create07.ps1"),
              "echo \"Batchdatei wird verwarbeitet...\"\r\n"
              "$password = ConvertTo-SecureString 'p''w$x`y\"z' -asplaintext -force\r\n"
              "\r\n"
              "New-mailbox -UserPrincipalName 'max.muster@example.com' -alias 'Max Muster' -database "
              "\"First Storage Group\\Mailbox Database\" -Name 'MaxMuster' -OrganizationalUnit 'example.com' "
              "-password $password -FirstName 'Max' -LastName 'O''Brien $(Remove-Item x) `n \"q\"' "
              "-DisplayName 'Max M\xfcller' -ResetPasswordOnNextLogon $False\r\n"
              "echo \"Batchdatei beendet.\"\r\n"
              "\r\n");
    // While the script holds the password, only its owner may read or write it.
    EXPECT_EQ(rec.recorded(1, "create07.ps1.mode"), "600\n");

    const std::string o = rec.folder.path().string();
    EXPECT_EQ(rec.recorded(2, "argv").substr(rec.recorded(2, "argv").find('\n') + 1), "ps_quota.bat\n");
    EXPECT_EQ(rec.recorded(2, "ps_quota.bat"),
              "echo \"Batchdatei 3 wird verwarbeitet...\"\r\n"
              "powershell -PSConsoleFile \"" +
                  o +
                  "\\exchangescripts\\template\\exshell.psc1\" set-mailbox -identity "
                  "'Max Muster' -IssueWarningQuota 1000000 -ProhibitSendQuota  -ProhibitSendReceiveQuota "
                  "'2GB''; x'\r\n");

    EXPECT_FALSE(std::filesystem::exists(rec.dir() / "create07.ps1"));
    EXPECT_EQ(rec.allFiles().find("p'w$x"), std::string::npos);
    EXPECT_EQ(rec.recorded(1, "argv").find("p'w$x"), std::string::npos);
    // Unlike the single commands below, this call reports nothing on the console.
    EXPECT_EQ(t.window.consoleText(), "");
}

TEST_F(Exchange2007, ResetFlagAndSecondCallRewriteEverything) {
    auto m = mailbox();
    m.ResetPasswordOnNextLogon = "True";
    prcMailboxAnlegen2007(t.agent, m);
    m.ResetPasswordOnNextLogon = "False";
    m.Alias = "zweiter";
    m.IssueWarningQuota = "5";
    prcMailboxAnlegen2007(t.agent, m);
    // Two calls make four starts: 1 and 3 create the mailboxes, 2 and 4 set the quotas.
    ASSERT_TRUE(rec.waitFor(4));
    EXPECT_NE(rec.recorded(1, "create07.ps1").find(" -ResetPasswordOnNextLogon $True\r\n"),
              std::string::npos);
    EXPECT_NE(rec.recorded(3, "create07.ps1").find(" -ResetPasswordOnNextLogon $False\r\n"),
              std::string::npos);
    // This is the file left after the second call. The first alias must be gone, which shows that
    // the batch is written anew and not appended to.
    const std::string quota = rec.file("ps_quota.bat");
    EXPECT_NE(quota.find("-identity 'zweiter' -IssueWarningQuota 5 "), std::string::npos);
    EXPECT_EQ(quota.find("Max Muster"), std::string::npos);
}

TEST_F(Exchange2007, ValueThatCannotStandInABatchLineStopsBeforeTheMailbox) {
    auto m = mailbox();
    // cmd treats & as a command separator. The alias also goes into the batch line for the quotas,
    // where PowerShell quoting alone is not enough.
    m.Alias = "a&calc";
    try {
        prcMailboxAnlegen2007(t.agent, m);
        FAIL() << "no error";
    } catch (const platform::Error& e) {
        EXPECT_EQ(e.number(), 5);
    }
    // The alias reaches a batch line only in the second step, yet nothing may have started. A
    // later check would leave a mailbox without its quotas.
    EXPECT_EQ(rec.starts(), 0);
    EXPECT_FALSE(std::filesystem::exists(rec.dir() / "create07.ps1"));
}

TEST_F(Exchange2007, SingleCommands) {
    // The three lists run in parallel with one entry per program start, while skriptText is shared
    // by the commands of a case.
    struct Fall {
        std::function<void()> aufruf;
        std::vector<std::string> befehle, batchTexte, konsole;
        std::string skriptText;
    };
    const std::vector<Fall> faelle = {
        {[&] { createRecipientPolicy2007(t.agent, "kunde 1.de"); },
         {"New-AcceptedDomain -DomainName 'kunde 1.de' -Name 'kunde 1.de'"},
         {"Batchdatei RecipientPolicy wird verwarbeitet..."},
         {"Recipient Policy is being created..."},
         "Batchdatei RecipientPolicy wird erstellt..."},
        {[&] { prcBenutzerLoeschen2007(t.agent, kBoese); },
         {"Remove-MailUser -Identity 'O''Brien $(Remove-Item x) `n \"q\"' -Confirm:$false"},
         {"Batchdatei BenutzerLoeschen wird verwarbeitet..."},
         {"User is being deleted..."},
         "Batchdatei BenutzerLoeschen wird erstellt..."},
        {[&] { prcOeffentlichenOrdnerErstellen2007(t.agent, "kunde 1.de", "o'k\nx"); },
         {"New-PublicFolder -Name 'kunde 1.de'",
          "Add-PublicFolderClientPermission -Identity '\\kunde 1.de' -User 'o''k\nx' -AccessRights "
          "CreateItems, "
          "DeleteOwnedItems"},
         {"Batchdatei Create Public Folder wird verwarbeitet...",
          "Batchdatei Create Public Folder Restriction wird verwarbeitet..."},
         {"Public folder is being created...", "Public folder restriction is being created..."},
         "Batchdatei Create Public Folder wird erstellt..."},
    };
    int start = 0;
    for (const auto& f : faelle) {
        t.window.setConsoleText("");
        const auto vorher = std::chrono::steady_clock::now();
        f.aufruf();
        // The wait grows with the number of commands: the public folder case has two and must take
        // at least 20000 unscaled milliseconds.
        EXPECT_GE(std::chrono::steady_clock::now() - vorher,
                  scaled(10000 * static_cast<int>(f.befehle.size())));
        std::string konsole;
        for (size_t i = 0; i < f.befehle.size(); ++i) {
            // The count runs on across the cases, because the recorder is not reset: the first two
            // use starts 1 and 2, the folder case 3 and 4.
            ++start;
            ASSERT_TRUE(rec.waitFor(start));
            EXPECT_EQ(rec.recorded(start, "create07.ps1"),
                      "echo \"" + f.skriptText + "\"\r\n" + f.befehle[i] + "\r\n\r\n");
            EXPECT_EQ(rec.recorded(start, "ps_starting.bat"),
                      "echo \"" + f.batchTexte[i] + "\"\r\n" + shell("create07.ps1"));
            // The lines add up within a case and are compared as a whole, so an additional message
            // would fail too.
            konsole += "\r\nT " + f.konsole[i];
        }
        EXPECT_EQ(t.window.consoleText(), konsole) << f.befehle[0];
    }
    // Four commands run in total, so this asks for at least as many event pumps as commands, which
    // keeps the window responsive during the pauses.
    EXPECT_GE(t.window.eventPumps(), 4);
}
