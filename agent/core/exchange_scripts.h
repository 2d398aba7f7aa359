// Exchange 2007 work: management-shell scripts and batch files written into ExchangeScripts of the
// program folder and handed to the starter program 64bitShellStart.exe there. The started shell is
// never waited for; a fixed pause after each start is the only assurance that it has run.
//
// Values put into these files go through the quoting below: PowerShell values as single-quoted
// literals, batch lines only with characters that cmd reads as plain text.
#pragma once
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace kwm {

/// Window style of a start; the process layer accepts and ignores it.
enum class Fensterstil { MinimiertMitFokus, Maximiert };

/// Pauses of the runs.
inline constexpr std::chrono::milliseconds kPauseCreate07{10000};
inline constexpr std::chrono::milliseconds kPauseEditgal{5000};
inline constexpr std::chrono::milliseconds kPauseQuota{5000};
inline constexpr std::chrono::milliseconds kPauseMailexHinzu{5000};
inline constexpr std::chrono::milliseconds kPauseMailexEntfernt{6000};

/// A PowerShell single-quoted literal of the value: every quote character that PowerShell takes
/// for a single quote (' and the typographic ones) is doubled, so the value stays one literal
/// text whatever it holds ($, backtick, double quotes, line breaks). The value is first brought
/// into the form it has once written in the ANSI code page.
std::string psLiteral(std::string_view value);

/// The value, unchanged, when cmd reads it as plain text inside a batch line; raises
/// platform::Error 5 for a double quote, %, !, ^, &, |, <, >, a line break or NUL.
std::string batchWert(std::string_view value);

/// "<program folder>\ExchangeScripts\" + name, in the agent's path notation.
std::string exchangeScriptsPfad(std::string_view name);

/// The program folder as it stands in the shell lines; raises platform::Error 5 when it holds a
/// character other than ASCII letters, digits and / \ . _ - : ~ + (anything else would change
/// what the batch line or the shell's command does).
std::string programmordnerFuerSkripte();

/// Writes `name` in ExchangeScripts anew: each line in Windows-1252, ended by CR LF. The folder
/// is never created: a missing one raises platform::Error 76. With `nurEigentuemer` the file is
/// made afresh, readable and writable by the agent's own account only.
void exchangeSkriptSchreiben(std::string_view name, const std::vector<std::string>& zeilen,
                             bool nurEigentuemer = false);

/// Removes a file of ExchangeScripts; a missing file is no error.
void exchangeSkriptLoeschen(std::string_view name);

/// The opening line of batch files and of some scripts: "echo " and the progress text in double
/// quotes. Progress texts are fixed texts; one that cmd or PowerShell would read as more than
/// text (double quote, %, !, ^, &, |, <, >, $, backtick, line break) raises platform::Error 5.
std::string echoZeile(std::string_view fortschritt);

/// The shell line of the script form: powershell -PSConsoleFile
/// "<folder>\exchangescripts\template\exshell.psc1" -Command "& {<folder>\ExchangeScripts\<skriptdatei>}".
std::string shellZeileSkript(std::string_view skriptdatei);

/// The shell line of the direct form: the console-file part, a blank and the command. The
/// command's values must already be PowerShell literals; the whole command is checked with
/// batchWert.
std::string shellZeileBefehl(std::string_view befehl);

/// Writes a batch file of ExchangeScripts: the echo line of the progress text and the shell line.
void batchSchreiben(std::string_view batchdatei, std::string_view fortschritt, std::string_view shellZeile);

/// Starts "<folder>\ExchangeScripts\64bitShellStart.exe" with the bare batch name, does not wait
/// for it, and blocks the thread for the pause (no message processing). A missing starter raises
/// platform::Error 53, one that cannot be started 75.
void batchStarten(std::string_view batchdatei, Fensterstil stil, std::chrono::milliseconds pause);

/// A run in the script form: the script, then the batch file (its second line the script form for
/// the script), the start and the pause.
struct SkriptLauf {
    std::string skriptdatei;                // "create07.ps1", "editgal.ps1", "mailex.ps1"
    std::vector<std::string> skriptzeilen;  // values already quoted with psLiteral
    std::string batchdatei = "ps_starting.bat";
    std::string batchFortschritt;  // progress text of the batch file's echo line
    Fensterstil stil = Fensterstil::MinimiertMitFokus;
    std::chrono::milliseconds pause = kPauseCreate07;
    /// The script holds a secret: owner-only, and removed after the pause (also when the start fails).
    bool geheim = false;
};
void skriptLaufen(const SkriptLauf& lauf);

}  // namespace kwm
