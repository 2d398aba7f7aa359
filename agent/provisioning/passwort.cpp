#include "agent/provisioning/passwort.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <random>

#include "platform/text/cp1252.h"

namespace kwm {
namespace {

// One generator for the program; seeding mixes the clock into its current state, so two seedings
// within one clock tick still give different sequences.
std::mt19937_64& generator() {
    static std::mt19937_64 g(std::random_device{}());
    return g;
}

void seedFromClock() {
    auto& g = generator();
    const auto ticks =
        static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
    g.seed(g() ^ ticks);
}

// Uniform in [0, 1).
double rnd() {
    return static_cast<double>(generator()() >> 11) * 0x1.0p-53;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

std::string fncPasswortGenerieren(std::int16_t& Laenge, const std::string& Art) {
    if (Laenge > 20) Laenge = 20;
    if (Laenge < 7) Laenge = 7;
    const std::string art = platform::text::lower(Art);
    const bool numerisch = art == "numerisch";
    const bool alpha = art == "alpha";
    for (;;) {
        seedFromClock();
        std::string text;
        for (int i = 1; i <= Laenge - 1; ++i) {
            const char ziffer = static_cast<char>(48 + static_cast<int>(rnd() * 10));
            const char buchstabe = static_cast<char>(65 + static_cast<int>(rnd() * 26));
            const int gross = static_cast<int>(rnd() * 2);
            const int klasse = static_cast<int>(rnd() * 2);
            const char alphaZeichen = gross == 0 ? static_cast<char>(buchstabe + 32) : buchstabe;
            if (numerisch)
                text += ziffer;
            else if (alpha)
                text += alphaZeichen;
            else
                text += klasse == 1 ? ziffer : alphaZeichen;
        }
        if (numerisch || alpha || !fncIstNumerisch(text)) return text;
    }
}

bool fncIstNumerisch(const std::string& Wert) {
    // Blanks around, a sign, digits with an optional decimal point, an optional exponent; the
    // value must fit a double. Hexadecimal, "inf" and "nan" are not numbers here.
    size_t i = 0;
    const size_t n = Wert.size();
    while (i < n && Wert[i] == ' ') ++i;
    const size_t start = i;
    if (i < n && (Wert[i] == '+' || Wert[i] == '-')) ++i;
    size_t ziffern = 0;
    while (i < n && isDigit(Wert[i])) ++i, ++ziffern;
    if (i < n && Wert[i] == '.') {
        ++i;
        while (i < n && isDigit(Wert[i])) ++i, ++ziffern;
    }
    if (ziffern == 0) return false;
    if (i < n && (Wert[i] == 'e' || Wert[i] == 'E')) {
        ++i;
        if (i < n && (Wert[i] == '+' || Wert[i] == '-')) ++i;
        size_t exp = 0;
        while (i < n && isDigit(Wert[i])) ++i, ++exp;
        if (exp == 0) return false;
    }
    const size_t ende = i;
    while (i < n && Wert[i] == ' ') ++i;
    if (i != n) return false;
    const std::string zahl = Wert.substr(start, ende - start);
    errno = 0;
    const double d = std::strtod(zahl.c_str(), nullptr);
    return !(errno == ERANGE && std::isinf(d));
}

std::string fncPasswortKomplexitaet(std::string& Passwort) {
    if (Passwort.size() < 3) return Passwort;
    for (;;) {
        bool ziffer = false, klein = false, gross = false;
        for (const char c : Passwort) {
            if (c >= '0' && c <= '9')
                ziffer = true;
            else if (c >= 'a' && c <= 'z')
                klein = true;
            else if (c >= 'A' && c <= 'Z')
                gross = true;
        }
        if (!ziffer)
            Passwort[0] = '1';
        else if (!klein)
            Passwort[1] = 'a';
        else if (!gross)
            Passwort[2] = 'A';
        else
            return Passwort;
    }
}

}  // namespace kwm
