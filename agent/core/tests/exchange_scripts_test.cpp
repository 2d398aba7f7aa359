#include "agent/core/exchange_scripts.h"

#include <gtest/gtest.h>

#include "platform/error/error.h"
#include "platform/pause/pause.h"
#include "tests/exchange2007/recording_starter.h"

using namespace kwm;
using ravelin::test::RecordingStarter;

namespace {

long fehlerNummer(const std::function<void()>& f) {
    try {
        f();
    } catch (const platform::Error& e) {
        return e.number();
    }
    return 0;
}

}  // namespace

TEST(PsLiteral, KeepsEveryValueOneLiteral) {
    struct Fall {
        std::string wert, literal;
    };
    const std::vector<Fall> faelle = {
        {"", "''"},
        {"Max Muster", "'Max Muster'"},
        {"O'Brien", "'O''Brien'"},
        {"'; Remove-Item C:\\ -Recurse; '", "'''; Remove-Item C:\\ -Recurse; '''"},
        {"$(Get-Process) `n $env:x", "'$(Get-Process) `n $env:x'"},
        {"a\"b", "'a\"b'"},
        {"zeile1\nzeile2", "'zeile1\nzeile2'"},
        {"typo\u2019graf\u2018isch\u201a", "'typo\u2019\u2019graf\u2018\u2018isch\u201a\u201a'"},
        {"M\u00fcller", "'M\u00fcller'"},
    };
    for (const auto& f : faelle) EXPECT_EQ(psLiteral(f.wert), f.literal) << f.wert;
}

TEST(BatchWert, RefusesWhatCmdReadsAsMoreThanText) {
    for (const std::string ok : {"Max Muster", "'1000000'", "a$b`c", "x'y"}) EXPECT_EQ(batchWert(ok), ok);
    for (const std::string& bad : std::vector<std::string>{"a\"b", "50%", "a&b", "a|b", "a<b", "a>b", "a^b",
                                                           "a!b", "a\nb", "a\rb", std::string("a\0b", 3)})
        EXPECT_EQ(fehlerNummer([&] { batchWert(bad); }), 5) << bad;
    EXPECT_EQ(fehlerNummer([] { echoZeile("Preis $x"); }), 5);
    EXPECT_EQ(fehlerNummer([] { echoZeile("a`b"); }), 5);
}

TEST(SkriptLauf, WritesScriptAndBatchStartsTheStarterAndPauses) {
    RecordingStarter rec;
    const std::string ordner = rec.folder.path().string();
    const auto vorher = std::chrono::steady_clock::now();
    skriptLaufen({.skriptdatei = "create07.ps1",
                  .skriptzeilen = {echoZeile("Läuft..."), "Get-Mailbox -Identity " + psLiteral("Jörg"), ""},
                  .batchFortschritt = "Batchdatei wird verwarbeitet...",
                  .pause = std::chrono::milliseconds(10000)});
    const auto dauer = std::chrono::steady_clock::now() - vorher;
    EXPECT_GE(dauer, std::chrono::milliseconds(static_cast<long>(10000 * platform::pauseScale())));

    ASSERT_TRUE(rec.waitFor(1));
    EXPECT_EQ(rec.recorded(1, "argv"), ordner + "/ExchangeScripts/64bitShellStart.exe\nps_starting.bat\n");
    EXPECT_EQ(rec.recorded(1, "ps_starting.bat"),
              "echo \"Batchdatei wird verwarbeitet...\"\r\n"
              "powershell -PSConsoleFile \"" +
                  ordner + "\\exchangescripts\\template\\exshell.psc1\" -Command \"& {" + ordner +
                  "\\ExchangeScripts\\create07.ps1}\"\r\n");
    EXPECT_EQ(rec.recorded(1, "create07.ps1"),
              "echo \"L\xe4uft...\"\r\nGet-Mailbox -Identity 'J\xf6rg'\r\n\r\n");

    // A second run replaces the files completely.
    skriptLaufen({.skriptdatei = "create07.ps1",
                  .skriptzeilen = {"x"},
                  .batchFortschritt = "Zwei",
                  .pause = std::chrono::milliseconds(0)});
    EXPECT_EQ(rec.file("create07.ps1"), "x\r\n");
    EXPECT_EQ(rec.file("ps_starting.bat").substr(0, 13), "echo \"Zwei\"\r\n");
}

TEST(SkriptLauf, SecretScriptIsOwnerOnlyAndGoneAfterwards) {
    RecordingStarter rec;
    // An older, wider file of the same name is replaced, not reused.
    std::ofstream(rec.dir() / "create07.ps1") << "alt";
    std::filesystem::permissions(rec.dir() / "create07.ps1", std::filesystem::perms(0644));
    skriptLaufen({.skriptdatei = "create07.ps1",
                  .skriptzeilen = {"geheim"},
                  .batchFortschritt = "p",
                  .pause = std::chrono::milliseconds(10000),
                  .geheim = true});
    ASSERT_TRUE(rec.waitFor(1));
    EXPECT_EQ(rec.recorded(1, "create07.ps1"), "geheim\r\n");
    EXPECT_EQ(rec.recorded(1, "create07.ps1.mode"), "600\n");
    EXPECT_FALSE(std::filesystem::exists(rec.dir() / "create07.ps1"));
}

TEST(SkriptLauf, MissingFolderOrStarterRaises) {
    {
        kwm::test::TempProgramFolder ohneOrdner;
        EXPECT_EQ(fehlerNummer([] { exchangeSkriptSchreiben("create07.ps1", {"x"}); }), 76);
        EXPECT_FALSE(std::filesystem::exists(ohneOrdner.path() / "ExchangeScripts"));
    }
    RecordingStarter ohneStarter(false);
    EXPECT_EQ(fehlerNummer([] {
                  skriptLaufen({.skriptdatei = "create07.ps1",
                                .skriptzeilen = {"geheim"},
                                .batchFortschritt = "p",
                                .geheim = true});
              }),
              53);
    EXPECT_FALSE(std::filesystem::exists(ohneStarter.dir() / "create07.ps1"));
}

TEST(ShellZeile, RefusesAProgramFolderThatWouldChangeTheLine) {
    for (const std::string ordner :
         {"/tmp/a b", "/tmp/a\"b", "/tmp/a%x%", "/tmp/a'b", "/tmp/a&b", "/tmp/a$b"}) {
        ::setenv("KWM_PROGRAM_DIR", ordner.c_str(), 1);
        EXPECT_EQ(fehlerNummer([] { shellZeileSkript("create07.ps1"); }), 5) << ordner;
    }
    ::setenv("KWM_PROGRAM_DIR", "/opt/ravelin-4.0", 1);
    EXPECT_EQ(shellZeileBefehl("set-mailbox -identity 'a b'"),
              "powershell -PSConsoleFile \"/opt/ravelin-4.0\\exchangescripts\\template\\exshell.psc1\" "
              "set-mailbox -identity 'a b'");
    EXPECT_EQ(fehlerNummer([] { shellZeileBefehl("set-mailbox -identity 'a&b'"); }), 5);
    ::unsetenv("KWM_PROGRAM_DIR");
}
