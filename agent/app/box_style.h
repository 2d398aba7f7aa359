// What a VB message-box style number asks for: its buttons (as result numbers), default button and
// icon. Shared by the Qt boxes and the console boxes of the command-line tool.
#pragma once
#include <cstddef>
#include <vector>

namespace kwm::app::boxstyle {

enum Result : int { vbOK = 1, vbCancel = 2, vbAbort = 3, vbRetry = 4, vbIgnore = 5, vbYes = 6, vbNo = 7 };
enum class Icon { None, Critical, Question, Exclamation, Information };

/// The buttons in their order on the box.
inline std::vector<int> buttons(int style) {
    switch (style & 7) {
        case 1: return {vbOK, vbCancel};
        case 2: return {vbAbort, vbRetry, vbIgnore};
        case 3: return {vbYes, vbNo, vbCancel};
        case 4: return {vbYes, vbNo};
        case 5: return {vbRetry, vbCancel};
        default: return {vbOK};
    }
}

/// Index of the default button (first, second or third; the first when the box has fewer).
inline std::size_t defaultIndex(int style, std::size_t count) {
    const std::size_t i = static_cast<std::size_t>((style >> 8) & 3);
    return i < count ? i : 0;
}

inline Icon icon(int style) {
    switch (style & 0x70) {
        case 16: return Icon::Critical;
        case 32: return Icon::Question;
        case 48: return Icon::Exclamation;
        case 64: return Icon::Information;
        default: return Icon::None;
    }
}

/// The answer of a box closed without a button: Cancel where there is one, else No, else the only
/// button.
inline int escapeResult(const std::vector<int>& results) {
    for (int want : {vbCancel, vbNo})
        for (int r : results)
            if (r == want) return r;
    return results.front();
}

}  // namespace kwm::app::boxstyle
