// Pieces the server fixtures and test fixtures share: temporary folders, running a program (above
// all a script of scripts/) with an argument vector, and the env files those scripts write.
#pragma once
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace ravelin::test {

/// A new empty folder "<prefix>-XXXXXX" in the temporary folder; throws std::runtime_error.
std::filesystem::path makeTempFolder(const std::string& prefix);

/// A temporary folder removed with everything in it when the object goes.
class TempFolder {
public:
    explicit TempFolder(const std::string& prefix = "ravelin-test") : path_(makeTempFolder(prefix)) {}
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

/// The script `name` of scripts/ (RAVELIN_SCRIPTS_DIR in the environment names another folder).
std::string scriptPath(const std::string& name);

struct RunOptions {
    std::vector<std::string> environment;  // "NAME=value" entries set for the program only
    std::filesystem::path input;           // standard input read from this file when not empty
};

/// Runs args[0] (looked up in PATH when it holds no '/') with standard output and error written to
/// `log`, and waits for it. Returns its exit status, 128 when it did not exit normally; throws
/// std::runtime_error when it cannot start.
int runProgram(const std::vector<std::string>& args, const std::filesystem::path& log,
               const RunOptions& options = {});

/// The whole file; empty when it cannot be read.
std::string readFile(const std::filesystem::path& file);

/// The `export KEY=value` lines of a file that a script wrote with bash's quoting ('…' or \).
std::map<std::string, std::string> readEnvFile(const std::filesystem::path& file);

/// The lines of a console text whose time text is "T", without it; the open last line included.
std::vector<std::string> consoleLines(const std::string& text);

/// The number of the platform::Error that `f` raises, 0 when it raises none.
long errorNumberOf(const std::function<void()>& f);

}  // namespace ravelin::test
