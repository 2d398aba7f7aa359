#include "tests/webdav/webdav_server.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace ravelin::test {

WebDavServer::WebDavServer() : WebDavServer(Options{}) {}

WebDavServer::WebDavServer(Options options) : options_(std::move(options)) {}

WebDavServer::~WebDavServer() {
    try {
        stop();
    } catch (...) {
    }
}

int WebDavServer::runScript(const std::string& script, const std::string& extra) {
    std::vector<std::string> args{scriptPath(script), dir().string()};
    if (!extra.empty()) args.insert(args.end(), {"--user", extra});
    return runProgram(args, dir() / "script.out");
}

bool WebDavServer::start() {
    if (running_) return true;
    const int rc = runScript("webdav-start", options_.user);
    if (rc != 0) {
        const std::string out = readFile(dir() / "script.out");
        if (rc == 77) {
            reason_ = out.empty() ? "apache2 is not installed" : out;
            return false;
        }
        throw std::runtime_error("webdav-start failed: " + out);
    }
    env_ = readEnvFile(dir() / "webdav.env");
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

std::string WebDavServer::lockCollection(const std::string& name) const {
    const auto config = dir() / "lock-curl.conf", body = dir() / "lock.xml", log = dir() / "lock.log";
    std::ofstream(config) << "user = \"" << user() << ":" << password() << "\"\n";
    std::ofstream(body) << "<?xml version=\"1.0\"?><D:lockinfo xmlns:D=\"DAV:\"><D:lockscope><D:exclusive/>"
                           "</D:lockscope><D:locktype><D:write/></D:locktype></D:lockinfo>";
    runProgram({"curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "-K", config.string(), "-X", "LOCK", "-H",
                "Timeout: Second-600", "-H", "Content-Type: text/xml", "--data-binary", "@" + body.string(),
                url() + name + "/"},
               log);
    return readFile(log);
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
