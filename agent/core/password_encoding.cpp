#include "agent/core/password_encoding.h"

#include <algorithm>
#include <cstdint>
#include <random>

#include "platform/text/cp1252.h"

namespace kwm {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<unsigned char, 256> makeReverse() {
    std::array<unsigned char, 256> t{};
    for (size_t i = 0; i < kAlphabet.size(); ++i)
        t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<unsigned char>(i);
    return t;
}
constexpr auto kReverse = makeReverse();

// VB's Left, Right and Mid (1-based start): never out of range.
std::string left(std::string_view s, size_t n) { return std::string(s.substr(0, std::min(n, s.size()))); }
std::string right(std::string_view s, size_t n) {
    n = std::min(n, s.size());
    return std::string(s.substr(s.size() - n));
}
std::string mid(std::string_view s, size_t start, size_t n) {
    if (start < 1 || start > s.size()) return {};
    return std::string(s.substr(start - 1, n));
}

// The extended scheme on Windows-1252 bytes.
std::string encodeExtendedBytes(std::string_view t) {
    const Crypt c;
    const std::string s1 = RandomFiller(1) + right(t, 4) + RandomFiller(1) + left(t, 4) + RandomFiller(1);
    const std::string c1 = c.EncodeByteArray(s1);
    const std::string s2 = RandomFiller(2) + right(c1, 8) + RandomFiller(2) + left(c1, 8) + RandomFiller(2);
    const std::string c2 = c.EncodeByteArray(s2);
    const std::string c3 = c.EncodeByteArray(ReverseString(c2));
    return RandomFiller(3) + c3 + RandomFiller(2);
}

std::string decodeExtendedBytes(std::string_view k) {
    const Crypt c;
    const std::string c3 = mid(k, 4, 44);
    const std::string c2 = ReverseString(c.DecodeToByteArray(c3));
    const std::string s2 = c.DecodeToByteArray(c2);
    const std::string m = mid(s2, 3, 18);
    const std::string c1 = right(m, 8) + left(m, 8);
    const std::string s1 = c.DecodeToByteArray(c1);
    const std::string m2 = mid(s1, 2, 9);
    return right(m2, 4) + left(m2, 4);
}

bool blank(std::string_view s) { return s.find_first_not_of(' ') == std::string_view::npos; }

}  // namespace

const std::array<char, 74> Crypt::Arr = [] {
    constexpr std::string_view chars =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!#$%&*+-.:?@";
    static_assert(chars.size() == 74);
    std::array<char, 74> a{};
    std::copy(chars.begin(), chars.end(), a.begin());
    return a;
}();

std::string Crypt::EString(std::string_view text) const {
    return EncodeByteArray(platform::text::utf8ToCp1252(text));
}

std::string Crypt::EncodeByteArray(std::string_view bytes) const {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4 * 78 / 76 + 4);
    size_t lineChars = 0;
    auto put = [&](char ch) {
        if (lineChars == 76) {
            out += "\r\n";
            lineChars = 0;
        }
        out += ch;
        ++lineChars;
    };
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const size_t n = std::min<size_t>(3, bytes.size() - i);
        uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
        if (n > 1) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (n > 2) v |= static_cast<unsigned char>(bytes[i + 2]);
        put(kAlphabet[(v >> 18) & 63]);
        put(kAlphabet[(v >> 12) & 63]);
        put(n > 1 ? kAlphabet[(v >> 6) & 63] : '=');
        put(n > 2 ? kAlphabet[v & 63] : '=');
    }
    return out;
}

std::string Crypt::DString(std::string_view code) const {
    return platform::text::cp1252ToUtf8(DecodeToByteArray(code));
}

std::string Crypt::DecodeToByteArray(std::string_view code) const {
    std::string joined;
    joined.reserve(code.size());
    for (size_t i = 0; i < code.size(); ++i) {
        if (code[i] == '\r' && i + 1 < code.size() && code[i + 1] == '\n') {
            ++i;
            continue;
        }
        joined += code[i];
    }
    std::string chars;
    chars.reserve(joined.size());
    for (char ch : joined)
        if (ch != '=') chars += ch;

    const size_t n = chars.size(), r = n % 4;
    std::string out;
    out.reserve(3 * (n / 4) + 2);
    auto val = [&](size_t i) -> uint32_t { return kReverse[static_cast<unsigned char>(chars[i])]; };
    for (size_t i = 0; i + 4 <= n; i += 4) {
        const uint32_t v = val(i) << 18 | val(i + 1) << 12 | val(i + 2) << 6 | val(i + 3);
        out += static_cast<char>(v >> 16);
        out += static_cast<char>((v >> 8) & 0xFF);
        out += static_cast<char>(v & 0xFF);
    }
    const size_t tail = n - r;
    if (r >= 2) {
        const uint32_t v = val(tail) << 18 | val(tail + 1) << 12 | (r == 3 ? val(tail + 2) << 6 : 0);
        out += static_cast<char>(v >> 16);
        if (r == 3) out += static_cast<char>((v >> 8) & 0xFF);
    }
    return out;
}

std::string ReverseString(std::string_view text) { return std::string(text.rbegin(), text.rend()); }

std::string RandomFiller(int count) {
    thread_local std::mt19937 gen{std::random_device{}()};
    std::uniform_int_distribution<size_t> pick(0, Crypt::Arr.size() - 1);
    if (count <= 0) count = 1;
    std::string out;
    for (int i = 0; i < count; ++i) out += Crypt::Arr[pick(gen)];
    return out;
}

std::string EncodeExtended(std::string_view text) {
    return encodeExtendedBytes(platform::text::utf8ToCp1252(text));
}

std::string DecodeExtended(std::string_view code) {
    return platform::text::cp1252ToUtf8(decodeExtendedBytes(platform::text::utf8ToCp1252(code)));
}

std::string WrapCrypt(std::string_view text, std::string_view mode, bool extended) {
    const std::string bytes = platform::text::utf8ToCp1252(text);
    if (blank(bytes)) return {};
    const bool encode = mode == "c";
    if (extended && bytes.size() != (encode ? 8u : 49u)) return {};
    const Crypt c;
    const std::string result = extended ? (encode ? encodeExtendedBytes(bytes) : decodeExtendedBytes(bytes))
                                        : (encode ? c.EncodeByteArray(bytes) : c.DecodeToByteArray(bytes));
    return platform::text::cp1252ToUtf8(result);
}

}  // namespace kwm
