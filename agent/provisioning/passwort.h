// Random initial passwords of new accounts and the step that makes them complex enough.
#pragma once
#include <cstdint>
#include <string>

namespace kwm {

/// A password of (Laenge - 1) characters from 0-9, A-Z, a-z. Laenge is first clamped to 7..20 and
/// left clamped in the caller's variable. Art (lower-case form) "numerisch": digits only; "alpha":
/// letters only; anything else: alphanumeric, never a text that reads as a number.
std::string fncPasswortGenerieren(std::int16_t& Laenge, const std::string& Art);

/// True when the text converts to a double by the C locale's conversion of the whole text
/// (decimal digits, optional exponent), the conversion the numeric test of the generator needs.
bool fncIstNumerisch(const std::string& Wert);

/// Puts a digit at position 1, a lower-case letter at 2 and an upper-case letter at 3 into a
/// password that lacks that class; each scan judges the text afresh. Changes the caller's
/// variable and returns it. Texts shorter than three characters are returned unchanged.
std::string fncPasswortKomplexitaet(std::string& Passwort);

}  // namespace kwm
