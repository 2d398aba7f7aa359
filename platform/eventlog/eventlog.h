// The Application event log (ReportEvent): an append-only text file with one entry per line,
// "time<TAB>type<TAB>source<TAB>category<TAB>event id<TAB>string 1<TAB>string 2...", where a
// backslash, tab, CR or LF inside a string is written as \\, \t, \r, \n. The file is
// $RAVELIN_EVENTLOG_DIR/Application.log, by default under $XDG_STATE_HOME (~/.local/state)/ravelin/eventlog.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace platform::eventlog {

enum : uint16_t {
    EVENTLOG_ERROR_TYPE = 1,
    EVENTLOG_WARNING_TYPE = 2,
    EVENTLOG_INFORMATION_TYPE = 4,
};

struct Entry {
    std::string time;    // UTC, ISO 8601
    std::string type;    // "Error", "Warning", "Information"
    std::string source;
    uint16_t category = 0;
    uint32_t eventId = 0;
    std::vector<std::string> strings;
};

/// The file of the Application log.
std::filesystem::path applicationLog();

/// Appends one entry; 0 or a Win32 code.
long reportEvent(std::string_view source, uint16_t type, uint16_t category, uint32_t eventId,
                 const std::vector<std::string>& strings);

/// All entries of the Application log, oldest first (empty when there is no log yet).
std::vector<Entry> readEntries();

}  // namespace platform::eventlog
