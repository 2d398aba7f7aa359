// GetPrivateProfileString over INI files such as Ravelin.ini: Windows-1252 text, sections in
// brackets, "key=value" lines; section and key names compare case-insensitively.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace platform::ini {

/// The buffer size the agent reads settings with.
constexpr unsigned long kSettingBufferSize = 255;

/// Copies the value of key in section of the file into `returned` (UTF-8), as GetPrivateProfileString
/// does into a buffer of `size` characters, and returns the number of characters copied: at most
/// size - 1, the value cut there when it is longer. Blanks around the value are dropped, and one pair
/// of matching double or single quotes around it. A missing file, section or key gives the default
/// text, without its trailing blanks. Lines without "=" are no keys; the first match counts.
unsigned long getPrivateProfileString(std::string_view section, std::string_view key,
                                      std::string_view defaultText, std::string& returned,
                                      unsigned long size, const std::filesystem::path& file);

}  // namespace platform::ini
