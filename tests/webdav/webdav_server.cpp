#include "tests/webdav/webdav_server.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace ravelin::test {
namespace fs = std::filesystem;

WebDavServer::WebDavServer() : WebDavServer(Options{}) {}

WebDavServer::WebDavServer(Options options) : options_(std::move(options)) {
    std::string tmpl = (fs::temp_directory_path() / "ravelin-webdav-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("cannot create a temporary folder");
    dir_ = tmpl;
}

WebDavServer::~WebDavServer() {
    try {
        stop();
    } catch (...) {
    }
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

int WebDavServer::runScript(const std::string& script, const std::string& extra) {
    const fs::path log = dir_ / "script.out";
    std::vector<std::string> args{std::string(RAVELIN_SOURCE_DIR) + "/scripts/" + script, dir_.string()};
    if (!extra.empty()) args.insert(args.end(), {"--user", extra});
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot run " + args[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

bool WebDavServer::start() {
    if (running_) return true;
    const int rc = runScript("webdav-start", options_.user);
    if (rc != 0) {
        std::ifstream in(dir_ / "script.out");
        std::stringstream out;
        out << in.rdbuf();
        if (rc == 77) {
            reason_ = out.str().empty() ? "apache2 is not installed" : out.str();
            return false;
        }
        throw std::runtime_error("webdav-start failed: " + out.str());
    }
    // Written with bash's %q quoting; our values hold no quotes.
    std::ifstream in(dir_ / "webdav.env");
    std::string line;
    env_.clear();
    while (std::getline(in, line)) {
        if (line.rfind("export ", 0) != 0) continue;
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string value;
        const std::string raw = line.substr(eq + 1);
        for (size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] == '\\' && i + 1 < raw.size()) {
                value += raw[++i];
            } else if (raw[i] != '\'') {
                value += raw[i];
            }
        }
        env_[line.substr(7, eq - 7)] = value;
    }
    running_ = true;
    return true;
}

void WebDavServer::stop() {
    if (!running_) return;
    runScript("webdav-stop", "");
    running_ = false;
}

std::string WebDavServer::env(const std::string& name) const {
    auto it = env_.find(name);
    return it == env_.end() ? std::string() : it->second;
}

std::string WebDavServer::password() const {
    std::ifstream in(env("WEBDAV_PASSWORD_FILE"));
    std::string pw;
    std::getline(in, pw);
    return pw;
}

int WebDavServer::port() const {
    return std::atoi(env("WEBDAV_PORT").c_str());
}

}  // namespace ravelin::test
