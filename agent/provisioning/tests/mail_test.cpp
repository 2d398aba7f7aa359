#include "agent/provisioning/zugangsdaten_mail.h"

#include <gtest/gtest.h>

#include <thread>

#include "agent/core/tests/test_support.h"

using namespace kwm;

namespace {

class Mail : public ::testing::Test {
protected:
    void SetUp() override {
        const auto mailer = folder.path() / "mail.exe";
        std::ofstream(mailer) << "#!/bin/sh\nd=$(dirname \"$0\")\nprintf '%s\\n' \"$@\" > \"$d/argv.tmp\"\n"
                                 "cat > \"$d/stdin\"\nmv \"$d/argv.tmp\" \"$d/argv\"\n";
        std::filesystem::permissions(mailer, std::filesystem::perms::owner_all);
        t.agent.settings.mailerProgram = mailer.string();
    }
    bool gesendet() const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < end) {
            if (std::filesystem::exists(folder.path() / "argv")) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    kwm::test::TempProgramFolder folder;
    kwm::test::TestAgent t;
};

}  // namespace

TEST_F(Mail, AddressOnTheCommandLineMessageOnStandardInput) {
    prcZugangsdatenMailSenden(t.agent, "  kunde@example.com ", "Willkommen bei \u00fcns", "Geh$im'1",
                              "kunde1");
    ASSERT_TRUE(gesendet());
    EXPECT_EQ(folder.read("argv"), "email\n  kunde@example.com \n");
    EXPECT_EQ(folder.read("stdin"), "Willkommen bei \xfcns#-##-#Login:#-#kunde1#-##-#Passwort:#-#Geh$im'1");
}

TEST_F(Mail, EmptyPasswordStillSends) {
    prcZugangsdatenMailSenden(t.agent, "k@example.com", "Text", "", "l");
    ASSERT_TRUE(gesendet());
    EXPECT_EQ(folder.read("stdin"), "Text#-##-#Login:#-#l#-##-#Passwort:#-#");
}

TEST_F(Mail, NothingSentWithoutAddressTextOrMailer) {
    prcZugangsdatenMailSenden(t.agent, "   ", "Text", "pw", "l");
    prcZugangsdatenMailSenden(t.agent, "k@example.com", " ", "pw", "l");
    t.agent.settings.mailerProgram = (folder.path() / "fehlt.exe").string();
    prcZugangsdatenMailSenden(t.agent, "k@example.com", "Text", "pw", "l");  // ignored
    t.agent.settings.mailerProgram.clear();
    prcZugangsdatenMailSenden(t.agent, "k@example.com", "Text", "pw", "l");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "argv"));
}
