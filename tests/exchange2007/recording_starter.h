// A program folder with ExchangeScripts and a recording 64bitShellStart.exe: each start leaves its
// argument vector and copies of the batch file and the scripts (with their modes) in rec/<n>/.
#pragma once
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "agent/core/tests/test_support.h"

namespace ravelin::test {

class RecordingStarter {
public:
    explicit RecordingStarter(bool mitStarter = true) {
        std::filesystem::create_directories(dir() / "rec");
        if (mitStarter) {
            const auto starter = dir() / "64bitShellStart.exe";
            std::ofstream(starter) << R"(#!/bin/sh
d=$(dirname "$0")
n=$(($(ls "$d/rec" | wc -l) + 1))
mkdir "$d/rec/$n"
printf '%s\n' "$0" "$@" > "$d/rec/$n/argv"
for f in "$1" create07.ps1 editgal.ps1 mailex.ps1; do
  if [ -f "$d/$f" ]; then cp "$d/$f" "$d/rec/$n/"; stat -c %a "$d/$f" > "$d/rec/$n/$f.mode"; fi
done
touch "$d/rec/$n/done"
)";
            std::filesystem::permissions(starter, std::filesystem::perms::owner_all);
        }
    }
    std::filesystem::path dir() const { return folder.path() / "ExchangeScripts"; }

    /// Waits (up to 5 s) until `n` starts have been recorded.
    bool waitFor(int n) const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < end) {
            if (std::filesystem::exists(dir() / "rec" / std::to_string(n) / "done")) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    /// A file of start `n` ("argv", "ps_starting.bat", "create07.ps1.mode" ...); empty when absent.
    std::string recorded(int n, const std::string& name) const {
        return read(dir() / "rec" / std::to_string(n) / name);
    }
    std::string file(const std::string& name) const { return read(dir() / name); }
    int starts() const {
        int n = 0;
        while (std::filesystem::exists(dir() / "rec" / std::to_string(n + 1))) ++n;
        return n;
    }
    /// Text of every file in ExchangeScripts (not the records).
    std::string allFiles() const {
        std::string all;
        for (const auto& e : std::filesystem::directory_iterator(dir()))
            if (e.is_regular_file()) all += read(e.path());
        return all;
    }

    kwm::test::TempProgramFolder folder;

private:
    static std::string read(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

}  // namespace ravelin::test
