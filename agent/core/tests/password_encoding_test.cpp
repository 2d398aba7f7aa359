/*
 * Pins down the two codes produced by WrapCrypt. The plain code is Base64 over Windows-1252 bytes
 * with a line break after each full 76 characters, and the extended code turns exactly 8
 * characters into 49 with random fillers. Fixed examples hold the format, round trips join both
 * directions, and the layers beneath (Crypt, DecodeExtended, the filler and reversing helpers) are
 * also called directly. The mode "c" encodes, and the other modes tried here decode.
 */
#include "agent/core/password_encoding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>

#include "platform/text/cp1252.h"

using namespace kwm;
using platform::text::cp1252ToUtf8;
using platform::text::utf8ToCp1252;

namespace {

// Leaves out '=', so a padding character in the wrong place is noticed by the layout test.
bool isBase64Char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Repeats a to z, so the content is the same on each run and one character is one byte.
std::string bytesOfLength(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += static_cast<char>('a' + i % 26);
    return s;
}

}  // namespace

TEST(PlainCode, KnownCodesOnWindows1252Bytes) {
    // Worked by hand: E4 F6 FC -> 111001 001111 011011 111100 -> "5Pb8" (UTF-8 bytes would give "w6TDtsO8").
    const struct {
        const char* text;
        const char* code;
    } cases[] = {
        {"\u00e4\u00f6\u00fc", "5Pb8"},
        {"M\u00fcller", "TfxsbGVy"},
        {"Passw\u00f6rt", "UGFzc3f2cnQ="},
        {"a", "YQ=="},
        {"ab", "YWI="},
        {"True", "VHJ1ZQ=="},
    };
    // Runs each pair in both directions, so a mistake made alike by encoder and decoder cannot
    // cancel itself out.
    for (const auto& c : cases) {
        EXPECT_EQ(WrapCrypt(c.text, "c", false), c.code) << c.text;
        EXPECT_EQ(WrapCrypt(c.code, "d", false), c.text) << c.code;
    }
}

// 57 bytes fill exactly one line of 76 characters, and no break follows because nothing comes
// after it. One byte more gives 80 characters plus a break, 82 in all.
TEST(PlainCode, LineLayout) {
    const Crypt crypt;
    EXPECT_EQ(crypt.EncodeByteArray(bytesOfLength(57)).size(), 76u);
    const std::string c58 = crypt.EncodeByteArray(bytesOfLength(58));
    ASSERT_EQ(c58.size(), 82u);
    EXPECT_EQ(c58.substr(76, 2), "\r\n");
    for (size_t n = 0; n <= 400; ++n) {
        const std::string code = crypt.EncodeByteArray(bytesOfLength(n));
        // b is the length without breaks, and each full line adds two characters except when it is
        // the last one. For n = 114, b = 152, so 152 + 4 - 2 = 154.
        const size_t b = 4 * ((n + 2) / 3);
        size_t expected = b + 2 * (b / 76);
        if (b > 0 && b % 76 == 0) expected -= 2;
        ASSERT_EQ(code.size(), expected) << n;
        ASSERT_NE(code.substr(code.size() >= 2 ? code.size() - 2 : 0), "\r\n") << n;
        // A line and its break take 78 characters together, so the breaks stand at 76, 154, 232
        // and so on.
        for (size_t pos = 76; pos < code.size(); pos += 78) ASSERT_EQ(code.substr(pos, 2), "\r\n") << n;
        ASSERT_EQ(crypt.DecodeToByteArray(code), bytesOfLength(n)) << n;
    }
}

TEST(PlainCode, RoundTripOverEveryWindows1252Character) {
    std::string bytes;
    // Byte 0 is left out. The 255 others give 340 code characters, so this round trip also passes
    // over line breaks, and it requires the byte values without an assigned character to survive
    // the conversion to UTF-8 and back.
    for (int b = 1; b < 256; ++b) bytes += static_cast<char>(b);
    const std::string text = cp1252ToUtf8(bytes);
    const std::string code = WrapCrypt(text, "c", false);
    EXPECT_EQ(WrapCrypt(code, "d", false), text);
    EXPECT_EQ(utf8ToCp1252(Crypt().DString(code)), bytes);
}

TEST(PlainCode, DecodingIgnoresLineBreaksAndEveryEqualsSign) {
    // 100 bytes give 136 code characters, long enough for one line break.
    const std::string text(100, 'x');
    std::string code = WrapCrypt(text, "c", false);
    ASSERT_NE(code.find("\r\n"), std::string::npos);
    std::string joined;
    for (char c : code)
        if (c != '\r' && c != '\n' && c != '=') joined += c;
    EXPECT_EQ(WrapCrypt(joined, "d", false), text);
    // An equals sign in the middle is dropped like one at the end: "YW=Jj" is read as "YWJj".
    EXPECT_EQ(WrapCrypt("YW=Jj", "d", false), "abc");
}

TEST(PlainCode, NothingLeftToDecodeGivesEmptyText) {
    // A single "Q" carries 6 bits, fewer than one byte needs, so nothing comes out of it.
    for (const char* code : {"=", "==", "\r\n", "=\r\n=", "Q"}) EXPECT_EQ(WrapCrypt(code, "d", false), "") << code;
    EXPECT_EQ(Crypt().DecodeToByteArray(""), "");
}

// A rejected input is reported as an empty result, not by an exception. The extended form takes
// exactly 8 characters to encode and exactly 49 to decode, so the neighbouring lengths 7, 9, 48
// and 50 are refused. Text of blanks alone is refused in either form and direction, even when its
// length fits.
TEST(WrapCryptRules, RejectedAndAcceptedInput) {
    const std::string code49 = WrapCrypt("abcdefgh", "c", true);
    ASSERT_EQ(code49.size(), 49u);
    const struct {
        std::string text, mode;
        bool extended;
        bool empty;
    } cases[] = {
        {"", "c", false, true},
        {"   ", "c", false, true},
        {"   ", "d", false, true},
        {"        ", "c", true, true},  // 8 blanks
        {std::string(49, ' '), "d", true, true},
        {"abcdefg", "c", true, true},
        {"abcdefghi", "c", true, true},
        {code49.substr(0, 48), "d", true, true},
        {code49 + "A", "d", true, true},
        {"abcdefgh", "c", true, false},
        {code49, "d", true, false},
        {"x", "c", false, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WrapCrypt(c.text, c.mode, c.extended).empty(), c.empty)
            << "'" << c.text << "' " << c.mode << " " << c.extended;
}

TEST(WrapCryptRules, OnlyLowerCaseCEncodesAndBlanksAreKept) {
    EXPECT_EQ(WrapCrypt("YWI=", "C", false), "ab");
    EXPECT_EQ(WrapCrypt("YWI=", "x", false), "ab");
    EXPECT_EQ(WrapCrypt(" ab ", "c", false), "IGFiIA==");
    // Exactly 8 characters including the blanks at both ends. If they were trimmed, 6 would be
    // left and the extended form would refuse the text.
    const std::string padded = " pass 1 ";
    EXPECT_EQ(WrapCrypt(WrapCrypt(padded, "c", true), "d", true), padded);
}

// The last four characters of the text come before the first four in S1, so the decoder also has
// to swap the halves back.
TEST(ExtendedCode, HandMadeCodeDecodes) {
    // Built step by step with the fillers a..n: S1 = "a" + "w\xF6rt" + "b" + "Pass" + "c".
    const std::string code = "jklPT1RYW9sbVV1Tm1NbWhWV25aV1BOSnpZNlowUlZWR1o=mn";
    EXPECT_EQ(WrapCrypt(code, "d", true), "Passw\u00f6rt");
    std::string otherFillers = code;
    // Positions 0 to 2 and 47 to 48 are fillers that carry no text, so any characters may stand
    // there without changing the result.
    otherFillers.replace(0, 3, "@@@");
    otherFillers.replace(47, 2, "99");
    EXPECT_EQ(WrapCrypt(otherFillers, "d", true), "Passw\u00f6rt");
}

TEST(ExtendedCode, LayoutOfEveryCode) {
    const Crypt crypt;
    // The fixed seed repeats the same texts on each run. The fillers do not come from this
    // generator.
    std::mt19937 gen(7);
    std::uniform_int_distribution<int> byte(0x20, 0xFF);
    for (int round = 0; round < 300; ++round) {
        std::string bytes;
        for (int i = 0; i < 8; ++i) bytes += static_cast<char>(byte(gen));
        // WrapCrypt refuses text made of blanks alone, so such a draw would fail the length check
        // below.
        if (bytes.find_first_not_of(' ') == std::string::npos) continue;
        const std::string text = cp1252ToUtf8(bytes);
        const std::string a = WrapCrypt(text, "c", true), b = WrapCrypt(text, "c", true);
        ASSERT_EQ(a.size(), 49u);
        EXPECT_EQ(a[46], '=');
        // Characters 3 to 46 are themselves a Base64 code: 32 bytes give 44 characters with one
        // '=' at the end, which is position 46 of the whole. At 44 characters it stays below the
        // line length, so encoding it again adds no break.
        const std::string middle = a.substr(3, 44);
        ASSERT_TRUE(std::all_of(middle.begin(), middle.end() - 1, isBase64Char)) << a;
        EXPECT_EQ(crypt.DecodeToByteArray(middle).size(), 32u);
        EXPECT_EQ(crypt.EncodeByteArray(crypt.DecodeToByteArray(middle)), middle);
        for (size_t pos : {0u, 1u, 2u, 47u, 48u})
            EXPECT_NE(std::find(Crypt::Arr.begin(), Crypt::Arr.end(), a[pos]), Crypt::Arr.end()) << a;
        // The same text gives two different codes because the fillers are drawn anew for each
        // call, yet both have to decode to it.
        EXPECT_NE(a, b);
        EXPECT_EQ(WrapCrypt(a, "d", true), text);
        EXPECT_EQ(WrapCrypt(b, "d", true), text);
    }
}

TEST(ExtendedCode, FillerTableIsPrintableAscii) {
    for (char c : Crypt::Arr) EXPECT_TRUE(c > 0x20 && c < 0x7F) << int(c);
    // A length of 0 still yields one character, so callers cannot get an empty filler.
    EXPECT_EQ(RandomFiller(0).size(), 1u);
    EXPECT_EQ(RandomFiller(3).size(), 3u);
    EXPECT_EQ(ReverseString("abc"), "cba");
}

TEST(Decoders, RandomInputNeverCrashes) {
    std::mt19937 gen(12345);
    std::uniform_int_distribution<int> byte(0, 255), len(0, 120), pick(0, 9);
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=\r\n";
    const Crypt crypt;
    // The loop is bounded by time, so the number of rounds depends on the machine while the
    // sequence of inputs is fixed by the seed.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    size_t rounds = 0, sink = 0;
    while (std::chrono::steady_clock::now() < until) {
        // About three inputs in ten get the length 49, since other lengths are turned away by the
        // extended form before its inner steps run. About half of all inputs use code characters,
        // for the same purpose of getting deeper into the decoders.
        const int n = pick(gen) < 3 ? 49 : len(gen);
        std::string s;
        const bool codeLike = pick(gen) < 5;
        for (int i = 0; i < n; ++i)
            s += codeLike ? alphabet[byte(gen) % alphabet.size()] : static_cast<char>(byte(gen));
        sink += WrapCrypt(s, "d", true).size() + WrapCrypt(s, "d", false).size();
        sink += DecodeExtended(s).size() + crypt.DString(s).size() + crypt.DecodeToByteArray(s).size();
        sink += WrapCrypt(s, "c", pick(gen) < 5).size();
        ++rounds;
    }
    EXPECT_GT(rounds, 1000u);
    // Adding up the result sizes puts each returned string to use, and the sum shows that some of
    // the calls produced output.
    EXPECT_GT(sink, 0u);
}
