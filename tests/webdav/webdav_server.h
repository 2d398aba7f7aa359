// A private WebDAV server (Apache with mod_dav_fs) for one test: started through
// scripts/webdav-start in a temporary folder, stopped by its PID through scripts/webdav-stop when
// the object goes. The store is "/public/" on 127.0.0.1 with Basic authentication for one user.
#pragma once
#include <filesystem>
#include <map>
#include <string>

#include "tests/support/test_support.h"

namespace ravelin::test {

class WebDavServer {
public:
    struct Options {
        std::string user = "Administrator";  // the one account of the server
    };

    WebDavServer();
    explicit WebDavServer(Options options);
    ~WebDavServer();
    WebDavServer(const WebDavServer&) = delete;
    WebDavServer& operator=(const WebDavServer&) = delete;

    /// False (with reason()) when Apache is not installed; throws std::runtime_error on other failures.
    bool start();
    void stop();
    bool running() const { return running_; }
    const std::string& reason() const { return reason_; }

    const std::filesystem::path& dir() const { return dir_.path(); }
    int port() const;
    std::string url() const { return env("WEBDAV_URL"); }  // "http://127.0.0.1:PORT/public/"
    std::string user() const { return env("WEBDAV_USER"); }
    std::string password() const;  // for tests that log on
    /// The folder on disk that holds the collections below "/public/".
    std::filesystem::path store() const { return env("WEBDAV_STORE"); }
    std::string env(const std::string& name) const;
    /// Takes an exclusive write lock on the collection `name` below "/public/" as another client
    /// would, so the server refuses every change to it; returns the HTTP status of the LOCK.
    std::string lockCollection(const std::string& name) const;

private:
    int runScript(const std::string& script, const std::string& extra);

    Options options_;
    TempFolder dir_{"ravelin-webdav"};
    std::map<std::string, std::string> env_;
    bool running_ = false;
    std::string reason_;
};

}  // namespace ravelin::test
