/*
 * Keeps an event log as a text file, one entry per line with tab-separated fields. Writing escapes
 * tabs, line breaks and backslashes in the free text, so reading can split a line first and
 * unescape afterwards. Both sides ask for the file's path on each call and share no state in
 * memory, only the file and its format. A change to the field order or the escapes has to be made
 * on both sides.
 */
#include "platform/eventlog/eventlog.h"

#include "platform/error/win32.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <unistd.h>

namespace platform::eventlog {
namespace {

// The backslash is escaped too, otherwise a literal "\t" in a message would come back as a tab.
void escapeInto(std::string& out, std::string_view s) {
    for (char c : s) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
}

// Reverses escapeInto. An unknown escape gives its second character, which also covers "\\", and a
// lone backslash at the end is kept.
std::string unescape(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            const char n = s[++i];
            out += n == 't' ? '\t' : n == 'n' ? '\n' : n == 'r' ? '\r' : n;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Any type other than error and warning is logged as "Information", so the original number cannot
// be recovered from the file.
const char* typeWord(uint16_t type) {
    switch (type) {
    case EVENTLOG_ERROR_TYPE: return "Error";
    case EVENTLOG_WARNING_TYPE: return "Warning";
    default: return "Information";
    }
}

}  // namespace

// An empty variable counts as unset. Writer and reader find the same file only if they run with
// the same settings.
std::filesystem::path applicationLog() {
    if (const char* d = std::getenv("RAVELIN_EVENTLOG_DIR"); d && *d)
        return std::filesystem::path(d) / "Application.log";
    std::filesystem::path base;
    if (const char* x = std::getenv("XDG_STATE_HOME"); x && *x) {
        base = x;
    } else if (const char* h = std::getenv("HOME"); h && *h) {
        base = std::filesystem::path(h) / ".local/state";
    } else {
        base = "/tmp";
    }
    return base / "ravelin/eventlog/Application.log";
}

// Returns 0 or a Win32 code. An entry without strings still has five fields: time, type, source,
// category and event id.
long reportEvent(std::string_view source, uint16_t type, uint16_t category, uint32_t eventId,
                 const std::vector<std::string>& strings) {
    const auto file = applicationLog();
    std::error_code ec;
    // A failure is not reported here; it shows when the open below fails.
    std::filesystem::create_directories(file.parent_path(), ec);

    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm tm {};
    gmtime_r(&now, &tm);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &tm);

    std::string line = stamp;
    line += '\t';
    line += typeWord(type);
    line += '\t';
    escapeInto(line, source);
    line += '\t' + std::to_string(category) + '\t' + std::to_string(eventId);
    for (const auto& s : strings) {
        line += '\t';
        escapeInto(line, s);
    }
    line += '\n';

    // One write on an O_APPEND descriptor, so entries of several processes never interleave.
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return win32FromErrno(errno);
    const ssize_t n = ::write(fd, line.data(), line.size());
    // Saved before close, which may change errno.
    const int err = errno;
    ::close(fd);
    // A short write sets no errno, so ENOSPC stands in for it; win32FromErrno has no case for that
    // and returns 31.
    return n == static_cast<ssize_t>(line.size()) ? 0 : win32FromErrno(n < 0 ? err : ENOSPC);
}

std::vector<Entry> readEntries() {
    std::vector<Entry> entries;
    // If the file does not exist the stream fails at once and the result is empty, not an error.
    std::ifstream in(applicationLog());
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        size_t start = 0;
        while (true) {
            // Splits the raw line, where every tab is a separator. Unescaping first would turn
            // tabs inside a message into extra fields.
            const size_t tab = line.find('\t', start);
            f.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
            if (tab == std::string::npos) break;
            start = tab + 1;
        }
        // Skips lines too short to hold the five leading fields, such as an empty or cut-off one.
        if (f.size() < 5) continue;
        Entry e;
        e.time = f[0];
        e.type = f[1];
        e.source = unescape(f[2]);
        // Text that is not a number gives 0 and does not reject the entry.
        e.category = static_cast<uint16_t>(std::strtoul(f[3].c_str(), nullptr, 10));
        e.eventId = static_cast<uint32_t>(std::strtoul(f[4].c_str(), nullptr, 10));
        for (size_t i = 5; i < f.size(); ++i) e.strings.push_back(unescape(f[i]));
        entries.push_back(std::move(e));
    }
    return entries;
}

}  // namespace platform::eventlog
