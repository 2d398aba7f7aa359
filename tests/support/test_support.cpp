/*
 * Gives the server tests their common tools: temporary folders, running a program with its output
 * in a log, reading back files and settings, and turning errors into numbers. runProgram() waits
 * for the program's end, so its log is complete when a caller passes it to readFile().
 */
#include "tests/support/test_support.h"

#include "platform/error/error.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

extern char** environ;

namespace ravelin::test {
namespace fs = std::filesystem;

fs::path makeTempFolder(const std::string& prefix) {
    std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    // mkdtemp replaces the X's in place, so `pattern` holds the real path afterwards.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
    return pattern;
}

TempFolder::~TempFolder() {
    // With an error code remove_all reports failures without throwing, which a destructor must not
    // do.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

std::string scriptPath(const std::string& name) {
    const char* dir = std::getenv("RAVELIN_SCRIPTS_DIR");
    return std::string(dir && *dir ? dir : RAVELIN_SCRIPTS_DIR) + "/" + name;
}

int runProgram(const std::vector<std::string>& args, const fs::path& log, const RunOptions& options) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!options.input.empty()) posix_spawn_file_actions_addopen(&actions, 0, options.input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Has to follow the open of descriptor 1, since the actions run in the order they were added.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);

    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    // The given entries replace those of the same name in this process's environment.
    std::vector<char*> envp;
    for (const auto& e : options.environment) envp.push_back(const_cast<char*>(e.c_str()));
    for (char** e = environ; *e; ++e) {
        bool replaced = false;
        for (const auto& given : options.environment) {
            const auto eq = given.find('=');
            // The comparison includes the '=', so a given PATH=/x replaces PATH but not PATHEXT.
            if (eq != std::string::npos && std::strncmp(*e, given.c_str(), eq + 1) == 0) replaced = true;
        }
        if (!replaced) envp.push_back(*e);
    }
    envp.push_back(nullptr);

    pid_t pid = 0;
    // posix_spawnp returns the error itself instead of setting errno. The actions are destroyed
    // before the throw, so they do not leak.
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot run " + args[0]);
    int status = 0;
    // A signal can interrupt the wait; without the repeat, status would be read before the child
    // has ended.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A program ended by a signal has no exit code and is reported as 128.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::map<std::string, std::string> readEnvFile(const fs::path& file) {
    std::map<std::string, std::string> values;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("export ", 0) != 0) continue;
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string raw = line.substr(eq + 1);
        std::string value;
        bool quoted = false;
        // Undoes shell quoting: 'it'\''s' gives it's, because the backslash counts only outside
        // the quotes.
        for (size_t i = 0; i < raw.size(); ++i) {
            const char c = raw[i];
            if (c == '\'') quoted = !quoted;
            else if (c == '\\' && !quoted && i + 1 < raw.size()) value += raw[++i];
            else value += c;
        }
        // "export " has 7 characters, so the name runs from there to the '='.
        values[line.substr(7, eq - 7)] = value;
    }
    return values;
}

std::vector<std::string> consoleLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while ((pos = text.find("\r\nT ", pos)) != std::string::npos) {
        // Skips the 4 characters of the marker. The next search starts at the text, not behind its
        // line end, because that "\r\n" may open the next marker: "\r\nT a\r\nT b" gives a and b.
        pos += 4;
        const std::size_t end = text.find("\r\n", pos);
        lines.push_back(text.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
    }
    return lines;
}

// Gives 0 when nothing is thrown. Exceptions of other types pass through to the test.
long errorNumberOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const platform::Error& e) {
        return e.number();
    }
    return 0;
}

}  // namespace ravelin::test
