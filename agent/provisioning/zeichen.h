// Text helpers with the meaning the row set-up gives them: Trim drops blanks only, Left counts
// characters (not bytes) of UTF-8 text.
#pragma once
#include <string>
#include <string_view>

namespace kwm::zeichen {

inline std::string Trim(std::string_view s) {
    const auto b = s.find_first_not_of(' ');
    if (b == std::string_view::npos) return {};
    return std::string(s.substr(b, s.find_last_not_of(' ') - b + 1));
}

inline std::size_t Laenge(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

inline std::string Left(std::string_view s, std::size_t n) {
    std::size_t i = 0;
    for (std::size_t k = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && k++ == n) break;
    }
    return std::string(s.substr(0, i));
}

}  // namespace kwm::zeichen
