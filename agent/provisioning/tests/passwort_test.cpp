#include "agent/provisioning/passwort.h"

#include <gtest/gtest.h>

#include <set>

using namespace kwm;

namespace {

bool nur(const std::string& s, const std::function<bool(char)>& klasse) {
    for (const char c : s)
        if (!klasse(c)) return false;
    return true;
}
bool ziffer(char c) {
    return c >= '0' && c <= '9';
}
bool buchstabe(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

TEST(PasswortGenerieren, ClampsTheLengthAndGivesOneCharacterLess) {
    const std::vector<std::pair<std::int16_t, std::int16_t>> faelle = {
        {-32768, 7}, {-1, 7}, {0, 7}, {6, 7}, {7, 7}, {9, 9}, {20, 20}, {21, 20}, {32767, 20}};
    for (const auto& [laenge, geklemmt] : faelle) {
        std::int16_t l = laenge;
        const std::string p = fncPasswortGenerieren(l, "alphanumerisch");
        EXPECT_EQ(l, geklemmt) << laenge;
        EXPECT_EQ(p.size(), static_cast<size_t>(geklemmt - 1)) << laenge;
    }
}

TEST(PasswortGenerieren, CharactersByKind) {
    struct Fall {
        std::string art;
        std::function<bool(char)> erlaubt;
    };
    const std::vector<Fall> faelle = {{"numerisch", ziffer},
                                      {"NUMERISCH", ziffer},
                                      {"alpha", buchstabe},
                                      {"Alpha", buchstabe},
                                      {"", [](char c) { return ziffer(c) || buchstabe(c); }},
                                      {"alphanumerisch", [](char c) { return ziffer(c) || buchstabe(c); }}};
    for (const auto& f : faelle) {
        int ziffern = 0, klein = 0, alle = 0;
        for (int i = 0; i < 400; ++i) {
            std::int16_t l = 20;
            const std::string p = fncPasswortGenerieren(l, f.art);
            ASSERT_TRUE(nur(p, f.erlaubt)) << f.art << ": " << p;
            const bool alphanumerisch =
                f.art != "numerisch" && f.art != "NUMERISCH" && f.art != "alpha" && f.art != "Alpha";
            if (alphanumerisch) {
                EXPECT_FALSE(fncIstNumerisch(p)) << p;
            }
            for (const char c : p) {
                ++alle;
                ziffern += ziffer(c);
                klein += c >= 'a' && c <= 'z';
            }
        }
        if (f.art == "alphanumerisch") {  // half digits, a quarter each lower and upper case
            EXPECT_NEAR(static_cast<double>(ziffern) / alle, 0.5, 0.03);
            EXPECT_NEAR(static_cast<double>(klein) / alle, 0.25, 0.03);
        }
        if (f.art == "alpha") {
            EXPECT_NEAR(static_cast<double>(klein) / alle, 0.5, 0.03);
        }
    }
}

TEST(PasswortGenerieren, ShortAlphanumericNeverReadsAsANumber) {
    // Six characters are digits alone once in 64 draws: those attempts must be made again.
    for (int i = 0; i < 3000; ++i) {
        std::int16_t l = 7;
        const std::string p = fncPasswortGenerieren(l, "x");
        ASSERT_FALSE(fncIstNumerisch(p)) << p;
    }
}

TEST(PasswortGenerieren, CallsInOneClockTickStillDiffer) {
    std::set<std::string> gesehen;
    for (int i = 0; i < 1000; ++i) {
        std::int16_t l = 9;
        gesehen.insert(fncPasswortGenerieren(l, "alphanumerisch"));
    }
    EXPECT_GT(gesehen.size(), 995u);
}

TEST(IstNumerisch, WhatReadsAsANumber) {
    const std::vector<std::pair<std::string, bool>> faelle = {
        {"12345678", true}, {"1E5", true},  {"1e5", true},    {"0000e0000", true}, {"1.5", true},
        {" 12 ", true},     {"-3", true},   {"1E400", false}, {"12E", false},      {"E5", false},
        {"1E5a", false},    {"abc", false}, {"", false},      {"Infinity", false}, {"nan", false},
        {"0x1A", false},    {"1D5", false}, {"12 34", false}, {"e", false}};
    for (const auto& [text, zahl] : faelle) EXPECT_EQ(fncIstNumerisch(text), zahl) << text;
}

TEST(PasswortKomplexitaet, PutsTheMissingClassesAtPositionsOneToThree) {
    const std::vector<std::pair<std::string, std::string>> faelle = {
        {"", ""},
        {"aB3xyzAB", "aB3xyzAB"},
        {"abcdefgh", "1bAdefgh"},
        {"ABCDEFGH", "1aCDEFGH"},
        {"12345678", "1aA45678"},
        {"a2345678", "a2A45678"},
        {"aBBBBBBB", "1aBBBBBB"},  // the digit overwrote the only lower-case letter
        {"9Zzzzzzz", "9Zzzzzzz"},
        {"zzZzzzzz", "1zZzzzzz"},
    };
    for (const auto& [vorher, nachher] : faelle) {
        std::string p = vorher;
        EXPECT_EQ(fncPasswortKomplexitaet(p), nachher) << vorher;
        EXPECT_EQ(p, nachher);
    }
}
