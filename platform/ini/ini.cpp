#include "platform/ini/ini.h"

#include "platform/text/cp1252.h"

#include <fstream>
#include <iterator>
#include <optional>

namespace platform::ini {
namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// The raw Windows-1252 value of the first matching key of the first matching section.
std::optional<std::string> findValue(const std::string& content, std::string_view section,
                                     std::string_view key) {
    bool inSection = false, sectionSeen = false;
    size_t pos = 0;
    while (pos < content.size()) {
        size_t end = content.find('\n', pos);
        if (end == std::string::npos) end = content.size();
        const std::string_view line = trim(std::string_view(content).substr(pos, end - pos));
        pos = end + 1;

        if (!line.empty() && line.front() == '[') {
            if (inSection) return std::nullopt;  // only the first section of that name counts
            const size_t close = line.find(']');
            const std::string_view name =
                trim(line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
            inSection = !sectionSeen && text::iequals(text::cp1252ToUtf8(name), section);
            sectionSeen = sectionSeen || inSection;
            continue;
        }
        if (!inSection) continue;
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        if (!text::iequals(text::cp1252ToUtf8(trim(line.substr(0, eq))), key)) continue;

        std::string_view value = trim(line.substr(eq + 1));
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        return std::string(value);
    }
    return std::nullopt;
}

}  // namespace

unsigned long getPrivateProfileString(std::string_view section, std::string_view key,
                                      std::string_view defaultText, std::string& returned,
                                      unsigned long size, const std::filesystem::path& file) {
    returned.clear();
    if (size == 0) return 0;

    std::optional<std::string> value;
    if (std::ifstream in(file, std::ios::binary); in) {
        const std::string content{std::istreambuf_iterator<char>(in), {}};
        value = findValue(content, section, key);
    }
    std::string bytes;
    if (value) {
        bytes = std::move(*value);
    } else {
        bytes = text::utf8ToCp1252(defaultText);
        while (!bytes.empty() && bytes.back() == ' ') bytes.pop_back();
    }
    // One character per byte in Windows-1252; room for the terminating NUL.
    if (bytes.size() > size - 1) bytes.resize(size - 1);
    returned = text::cp1252ToUtf8(bytes);
    return static_cast<unsigned long>(bytes.size());
}

}  // namespace platform::ini
