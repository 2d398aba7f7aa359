// How the management shell reads one line of the agent's scripts: words in single quotes ('' for a
// quote), in double quotes (backtick escapes; an unescaped $ would expand, which the agent's texts
// must never leave to the shell) and bare, the operators the scripts use, and a command's named
// parameters. The typographic quotes count as the quotes they look like, as in the shell.
#pragma once
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/cp1252.h"

namespace ravelin::test::ps {

/// The lines of a script or batch file as the agent writes them (Windows-1252, CR LF), in UTF-8.
inline std::vector<std::string> fileLines(const std::string& cp1252) {
    std::vector<std::string> out;
    std::istringstream in(platform::text::cp1252ToUtf8(cp1252));
    for (std::string l; std::getline(in, l);) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        out.push_back(l);
    }
    return out;
}

struct Word {
    std::string text;
    enum Kind { Bare, Quoted, Operator } kind = Bare;
};

namespace detail {

// Length of the quote character at s[i] of the kind asked for (0: none): ' and U+2018..U+201B,
// or " and U+201C..U+201E.
inline std::size_t quoteAt(std::string_view s, std::size_t i, bool single) {
    if (s[i] == (single ? '\'' : '"')) return 1;
    if (i + 2 < s.size() && static_cast<unsigned char>(s[i]) == 0xE2 && static_cast<unsigned char>(s[i + 1]) == 0x80) {
        const auto c = static_cast<unsigned char>(s[i + 2]);
        if (single ? (c >= 0x98 && c <= 0x9B) : (c >= 0x9C && c <= 0x9E)) return 3;
    }
    return 0;
}

inline char backtickEscape(char c) {
    switch (c) {
        case '0': return '\0';
        case 'a': return '\a';
        case 'b': return '\b';
        case 'f': return '\f';
        case 'n': return '\n';
        case 'r': return '\r';
        case 't': return '\t';
        case 'v': return '\v';
        default: return c;
    }
}

}  // namespace detail

/// The words of one line (UTF-8). Throws std::runtime_error for an unterminated text or a $ that
/// the shell would expand inside double quotes.
inline std::vector<Word> words(std::string_view s) {
    std::vector<Word> out;
    std::size_t i = 0;
    const std::string_view operators = "(),|>{};=";
    while (i < s.size()) {
        if (s[i] == ' ' || s[i] == '\t') {
            ++i;
            continue;
        }
        if (operators.find(s[i]) != std::string_view::npos) {
            out.push_back({std::string(1, s[i]), Word::Operator});
            ++i;
            continue;
        }
        Word w;
        if (std::size_t single = detail::quoteAt(s, i, true)) {
            w.kind = Word::Quoted;
            i += single;
            for (;;) {
                if (i >= s.size()) throw std::runtime_error("unterminated single-quoted text");
                if (std::size_t e = detail::quoteAt(s, i, true)) {
                    i += e;
                    if (i < s.size()) {
                        if (std::size_t d = detail::quoteAt(s, i, true)) {  // doubled: one quote
                            w.text.append(s.substr(i, d));
                            i += d;
                            continue;
                        }
                    }
                    break;
                }
                w.text += s[i++];
            }
        } else if (std::size_t dbl = detail::quoteAt(s, i, false)) {
            w.kind = Word::Quoted;
            i += dbl;
            for (;;) {
                if (i >= s.size()) throw std::runtime_error("unterminated double-quoted text");
                if (s[i] == '`' && i + 1 < s.size()) {
                    // the escaped character, a typographic quote whole
                    const std::size_t typographic = detail::quoteAt(s, i + 1, false);
                    const std::size_t n = typographic ? typographic : 1;
                    if (typographic) w.text.append(s.substr(i + 1, typographic));
                    else w.text += detail::backtickEscape(s[i + 1]);
                    i += 1 + n;
                    continue;
                }
                if (s[i] == '$' && i + 1 < s.size() && s[i + 1] != ' ' && s[i + 1] != '"')
                    throw std::runtime_error("the shell would expand $ in \"" + std::string(s) + "\"");
                if (std::size_t e = detail::quoteAt(s, i, false)) {
                    i += e;
                    if (i < s.size()) {
                        if (std::size_t d = detail::quoteAt(s, i, false)) {
                            w.text.append(s.substr(i, d));
                            i += d;
                            continue;
                        }
                    }
                    break;
                }
                w.text += s[i++];
            }
        } else {
            while (i < s.size() && s[i] != ' ' && s[i] != '\t' && operators.find(s[i]) == std::string_view::npos &&
                   !detail::quoteAt(s, i, true) && !detail::quoteAt(s, i, false)) {
                if (s[i] == '`' && i + 1 < s.size()) {
                    w.text += detail::backtickEscape(s[i + 1]);
                    i += 2;
                    continue;
                }
                w.text += s[i++];
            }
        }
        out.push_back(std::move(w));
    }
    return out;
}

/// A command line: its name, the values of its named parameters (a list as its items joined by
/// ", "; a switch without a value as ""), and the assigned variable for "$x = ...".
struct Command {
    std::string assignedTo;
    std::string name;
    bool nameQuoted = false;  // "$x = 'text'": the text itself
    std::map<std::string, std::string> params;  // by lower-case name, without the dash
    std::vector<std::string> positional;
    std::string redirectedTo;  // after ">"
    std::optional<std::string> param(const std::string& lowerName) const {
        auto it = params.find(lowerName);
        if (it == params.end()) return std::nullopt;
        return it->second;
    }
};

inline std::string lower(std::string s) {
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

inline Command command(std::string_view line) {
    const auto w = words(line);
    Command c;
    std::size_t i = 0;
    if (w.size() >= 2 && w[0].kind == Word::Bare && w[0].text.starts_with("$") && w[1].text == "=" &&
        w[1].kind == Word::Operator) {
        c.assignedTo = w[0].text;
        i = 2;
    }
    if (i < w.size()) {
        c.nameQuoted = w[i].kind == Word::Quoted;
        c.name = w[i++].text;
    }
    std::string* last = nullptr;
    for (; i < w.size(); ++i) {
        const Word& x = w[i];
        if (x.kind == Word::Operator && x.text == ">" && i + 1 < w.size()) {
            c.redirectedTo = w[++i].text;
            last = nullptr;
        } else if (x.kind == Word::Operator && x.text == "," && last && i + 1 < w.size()) {
            *last += ", " + w[++i].text;
        } else if (x.kind == Word::Bare && x.text.size() > 1 && x.text[0] == '-') {
            std::string name = x.text.substr(1);
            const auto colon = name.find(':');
            if (colon != std::string::npos) {
                c.params[lower(name.substr(0, colon))] = name.substr(colon + 1);
                last = nullptr;
                continue;
            }
            auto& value = c.params[lower(name)];
            if (i + 1 < w.size() && !(w[i + 1].kind == Word::Bare && w[i + 1].text.starts_with("-")) &&
                w[i + 1].kind != Word::Operator) {
                value = w[++i].text;
                last = &value;
            } else {
                last = nullptr;
            }
        } else {
            c.positional.push_back(x.text);
            last = nullptr;
        }
    }
    return c;
}

}  // namespace ravelin::test::ps
