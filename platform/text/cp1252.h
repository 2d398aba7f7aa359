// Conversion between the program's UTF-8 text and the Windows-1252 bytes of the ANSI boundary
// (password codes, log file, generated scripts, INI file, registry strings, console of the tool).
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace platform::text {

/// UTF-8 to Windows-1252, one byte per character; a character outside the code page becomes '?'.
/// Invalid UTF-8 bytes are taken as Windows-1252 already, so no input is lost.
std::string utf8ToCp1252(std::string_view utf8);

/// Windows-1252 bytes to UTF-8; the five unassigned bytes map to the C1 control of the same value.
std::string cp1252ToUtf8(std::string_view bytes);

/// UTF-8 to UTF-16LE code units (invalid bytes taken as Windows-1252).
std::u16string utf8ToUtf16(std::string_view utf8);
std::string utf16ToUtf8(std::u16string_view utf16);

/// ASCII and Latin-1/Windows-1252 aware lower/upper case of UTF-8 text (what the Parts' LCase/UCase do).
std::string lower(std::string_view utf8);
std::string upper(std::string_view utf8);

/// Case-insensitive equality in the sense of lower().
bool iequals(std::string_view a, std::string_view b);

/// The code point of the UTF-8 sequence at s[i], moving i past it; nothing (i past the first byte)
/// for a malformed, truncated, overlong or surrogate sequence.
std::optional<char32_t> decodeUtf8(std::string_view s, size_t& i);

}  // namespace platform::text
