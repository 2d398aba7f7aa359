// Starting programs: with and without waiting for them, from an argument vector (never through a
// shell), and the split of a Windows-style command line into such a vector.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace platform::process {

struct StartOptions {
    /// Current directory of the new process; empty keeps the caller's.
    std::string directory;
    /// Runs the process in a session of its own (the counterpart of a new console): it gets no
    /// signals from the caller's terminal.
    bool newSession = false;
    /// When set, the new process reads this text on its standard input (a pipe that closes after
    /// it), the channel for data that must not stand on a command line. Without it, the caller's
    /// standard input is inherited.
    std::optional<std::string> standardInput = std::nullopt;
};

/// Outcome of a start. `error` is a Win32 code: 0, 2 (program not found), 5 (not executable) ...
struct Started {
    long error = 0;
    pid_t pid = -1;
};

/// Starts argv[0] (a path; no search in PATH) with argv and the caller's environment, without
/// waiting (Shell). The child is reaped in the background; its pid is the task id.
Started start(const std::vector<std::string>& argv, const StartOptions& options = {});

struct Finished {
    long error = 0;     // Win32 code of the start; exitCode is meaningful only when 0
    int exitCode = 0;   // the exit status, or 128 + signal number when a signal ended it
};

/// Starts argv[0] like start() and waits without time limit for it to end (SyncShell).
Finished run(const std::vector<std::string>& argv, const StartOptions& options = {});

/// The system directory of this installation: $KWM_SYSTEM_DIR, or "" when it is not set.
std::string systemDirectory();

/// Splits a command line as CommandLineToArgvW does: the program name up to the first blank or
/// tab (or inside its double quotes, taken literally); then arguments separated by blanks and
/// tabs, where 2n backslashes before a quote give n backslashes and toggle quoting, 2n+1 give n
/// backslashes and a literal quote, other backslashes are literal, and a doubled quote inside
/// quotes is a literal quote. Leading blanks give an empty program name; "" gives no arguments.
std::vector<std::string> splitCommandLine(std::string_view commandLine);

}  // namespace platform::process
