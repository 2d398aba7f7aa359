// The reversible text codes the agent keeps outside its memory: the plain scheme (Base64 of the
// Windows-1252 bytes in 76-character lines) for registry settings, and the extended scheme (an
// 8-character password as a 49-character code with random fillers) for the Passwort column.
// The layout is a data format shared with the other readers of those values.
#pragma once
#include <array>
#include <string>
#include <string_view>

namespace kwm {

class Crypt {
public:
    /// The filler characters of the extended scheme (printable ASCII).
    static const std::array<char, 74> Arr;

    /// Plain scheme: UTF-8 text, coded on its Windows-1252 bytes.
    std::string EString(std::string_view text) const;
    /// Base64 with CR LF after every 76 characters when more output follows.
    std::string EncodeByteArray(std::string_view bytes) const;
    /// Plain scheme decoding back to UTF-8 text.
    std::string DString(std::string_view code) const;
    /// Drops CR LF pairs and every "="; characters outside the alphabet count as 0. Never fails.
    std::string DecodeToByteArray(std::string_view code) const;
};

/// The one entry point: mode "c" encodes, any other mode decodes; `extended` picks the scheme.
/// Blank text, or in the extended scheme a length other than 8 (encode) or 49 (decode), gives "".
std::string WrapCrypt(std::string_view text, std::string_view mode, bool extended);

/// Extended scheme on UTF-8 text (8 characters in, 49 out and back). Any input is safe.
std::string EncodeExtended(std::string_view text);
std::string DecodeExtended(std::string_view code);

std::string ReverseString(std::string_view text);
/// `count` filler characters drawn at random from Crypt::Arr; 0 counts as 1.
std::string RandomFiller(int count);

}  // namespace kwm
