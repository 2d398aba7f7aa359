// Where the program keeps its files (Ravelin.ini, KWMLog.txt, ExchangeScripts): the folder of the
// executable, or the folder named by KWM_PROGRAM_DIR, so tests and the demo run in a folder of their own.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace kwm {

/// The program folder, without a trailing separator.
std::string programFolder();

/// The program folder as the agent's texts carry it: with a trailing "\" (varPfadFuerIni).
std::string programFolderText();

/// A path in the agent's own notation, where "\" separates names ("<folder>\KWMLog.txt",
/// "<folder>\ExchangeScripts\x.ps1"), as a file-system path. The one place where that notation
/// meets the file system.
std::filesystem::path toFsPath(std::string_view agentPath);

}  // namespace kwm
