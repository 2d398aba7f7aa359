#include "platform/registry/registry.h"

#include "platform/text/cp1252.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform::registry {
namespace {

namespace fs = std::filesystem;

constexpr size_t kMaxKeyName = 255;
constexpr size_t kMaxValueName = 16383;
// Long enough for any other process's transaction; the hive is only ever locked briefly.
constexpr int kBusyTimeoutMs = 30000;

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS keys("
    " lpath TEXT PRIMARY KEY,"   // lower-case full path, the identity of the key
    " parent TEXT NOT NULL,"     // lower-case full path of the parent ("" for the root)
    " name TEXT NOT NULL);"      // last component in the case it was created with
    "CREATE INDEX IF NOT EXISTS keys_parent ON keys(parent);"
    "CREATE TABLE IF NOT EXISTS vals("
    " klpath TEXT NOT NULL,"
    " lname TEXT NOT NULL,"
    " name TEXT NOT NULL,"
    " type INTEGER NOT NULL,"
    " data BLOB NOT NULL,"
    " PRIMARY KEY(klpath, lname));";

struct SqlFailure {
    int rc;
};

long codeForSqlite(int rc, bool writing) {
    switch (rc & 0xff) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE: return ERROR_SUCCESS;
    case SQLITE_NOTADB: return ERROR_BADDB;
    case SQLITE_CORRUPT: return ERROR_REGISTRY_CORRUPT;
    case SQLITE_PERM:
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_AUTH: return ERROR_ACCESS_DENIED;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return ERROR_BUSY;
    case SQLITE_NOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case SQLITE_FULL: return ERROR_DISK_FULL;
    case SQLITE_IOERR: return writing ? ERROR_CANTWRITE : ERROR_CANTREAD;
    default: return ERROR_BADDB;  // a database, but not one of ours
    }
}

long codeForErrno(int err) {
    switch (err) {
    case EACCES:
    case EPERM:
    case EROFS:
    case ENOTDIR:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    default: return ERROR_CANTOPEN;
    }
}

fs::path homeDir() {
    if (const char* h = std::getenv("HOME"); h && *h) return h;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/";
}

fs::path xdgDir(const char* variable, const char* fallbackBelowHome) {
    // The XDG rules ignore relative values.
    if (const char* v = std::getenv(variable); v && *v == '/') return v;
    return homeDir() / fallbackBelowHome;
}

// mkdir -p with owner-only folders; errno of the first failure, 0 on success.
int makeFolders(const fs::path& dir) {
    if (dir.empty()) return 0;
    struct stat st {};
    if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    if (errno != ENOENT) return errno;
    if (dir.has_parent_path() && dir.parent_path() != dir)
        if (int e = makeFolders(dir.parent_path())) return e;
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    return 0;
}

class Statement {
public:
    Statement(sqlite3* db, const char* sql) {
        if (int rc = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); rc != SQLITE_OK)
            throw SqlFailure{rc};
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement() { sqlite3_finalize(stmt_); }

    Statement& text(int i, std::string_view s) {
        check(sqlite3_bind_text(stmt_, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT));
        return *this;
    }
    Statement& blob(int i, const std::vector<uint8_t>& b) {
        // A zero-length blob must still be a blob, not NULL.
        static const uint8_t empty = 0;
        check(sqlite3_bind_blob(stmt_, i, b.empty() ? &empty : b.data(),
                                static_cast<int>(b.size()), SQLITE_TRANSIENT));
        return *this;
    }
    Statement& integer(int i, int64_t v) {
        check(sqlite3_bind_int64(stmt_, i, v));
        return *this;
    }
    /// True while a row is there.
    bool step() {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        throw SqlFailure{rc};
    }
    void run() {
        while (step()) {}
    }
    void reset() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    std::string columnText(int i) const {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_blob(stmt_, i));
        return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, i))) : std::string();
    }
    std::vector<uint8_t> columnBlob(int i) const {
        const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, i));
        const auto n = static_cast<size_t>(sqlite3_column_bytes(stmt_, i));
        return p ? std::vector<uint8_t>(p, p + n) : std::vector<uint8_t>();
    }
    int64_t columnInt(int i) const { return sqlite3_column_int64(stmt_, i); }

private:
    static void check(int rc) {
        if (rc != SQLITE_OK) throw SqlFailure{rc};
    }
    sqlite3_stmt* stmt_ = nullptr;
};

// One open hive with one transaction: IMMEDIATE for writers, so that two writers never
// deadlock on the upgrade from a read lock; the busy timeout lets the other wait.
class Session {
public:
    Session() = default;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    ~Session() {
        if (db_) {
            if (inTransaction_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close_v2(db_);
        }
    }

    long open(Hive hive, bool write) {
        writing_ = write;
        const fs::path file = hivePath(hive);
        struct stat st {};
        if (stat(file.c_str(), &st) == 0) {
            if (!S_ISREG(st.st_mode)) return ERROR_ACCESS_DENIED;
        } else if (errno == ENOENT) {
            if (!write) return ERROR_SUCCESS;  // no file yet: an empty hive
            if (int e = makeFolders(file.parent_path())) return codeForErrno(e);
            const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd >= 0) {
                fchmod(fd, 0600);  // whatever the umask; SQLite's side files copy this mode
                ::close(fd);
            } else if (errno != EEXIST) {
                return codeForErrno(errno);
            }
        } else {
            return codeForErrno(errno);
        }

        const int flags = (write ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY) | SQLITE_OPEN_NOMUTEX;
        if (int rc = sqlite3_open_v2(file.c_str(), &db_, flags, nullptr); rc != SQLITE_OK) {
            return codeForSqlite(rc, write);
        }
        sqlite3_extended_result_codes(db_, 1);
        sqlite3_busy_timeout(db_, kBusyTimeoutMs);
        try {
            exec(write ? "BEGIN IMMEDIATE" : "BEGIN");
            inTransaction_ = true;
            if (write) {
                exec(kSchema);
            } else {
                Statement s(db_, "SELECT count(*) FROM sqlite_master WHERE type='table' AND name IN ('keys','vals')");
                s.step();
                if (s.columnInt(0) != 2) {
                    // A new, still empty file: nothing stored yet.
                    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
                    inTransaction_ = false;
                    sqlite3_close_v2(db_);
                    db_ = nullptr;
                }
            }
        } catch (const SqlFailure& f) {
            return codeForSqlite(f.rc, write);
        }
        return ERROR_SUCCESS;
    }

    long commit() {
        if (!db_ || !inTransaction_) return ERROR_SUCCESS;
        const int rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) return codeForSqlite(rc, writing_);
        inTransaction_ = false;
        return ERROR_SUCCESS;
    }

    /// Null for a hive without data yet (read sessions only).
    sqlite3* db() const { return db_; }
    bool writing() const { return writing_; }

private:
    void exec(const char* sql) {
        if (int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); rc != SQLITE_OK)
            throw SqlFailure{rc};
    }

    sqlite3* db_ = nullptr;
    bool inTransaction_ = false;
    bool writing_ = false;
};

size_t characters(std::string_view utf8) { return text::utf8ToUtf16(utf8).size(); }

struct KeyPath {
    std::vector<std::string> names;   // as given
    std::vector<std::string> lowers;  // comparison forms
    std::string lpath;                // lower-case full path
    bool root() const { return names.empty(); }
    std::string parentLpath() const {
        const auto pos = lpath.rfind('\\');
        return pos == std::string::npos ? std::string() : lpath.substr(0, pos);
    }
};

bool parsePath(std::string_view path, KeyPath& out) {
    if (path.empty()) return true;
    size_t start = 0;
    while (true) {
        const size_t end = path.find('\\', start);
        const std::string_view name =
            path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (name.empty() || characters(name) > kMaxKeyName) return false;
        out.names.emplace_back(name);
        out.lowers.push_back(text::lower(name));
        if (out.names.size() > 1) out.lpath += '\\';
        out.lpath += out.lowers.back();
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return true;
}

bool keyExists(sqlite3* db, const std::string& lpath) {
    if (lpath.empty()) return true;
    if (!db) return false;
    Statement s(db, "SELECT 1 FROM keys WHERE lpath=?1");
    s.text(1, lpath);
    return s.step();
}

bool hasSubKeys(sqlite3* db, const std::string& lpath) {
    if (!db) return false;
    Statement s(db, "SELECT 1 FROM keys WHERE parent=?1 LIMIT 1");
    s.text(1, lpath);
    return s.step();
}

// Runs one operation in a session; SQLite failures become Win32 codes.
template <class Op>
long withSession(Hive hive, bool write, Op&& op) {
    try {
        Session session;
        if (long code = session.open(hive, write)) return code;
        if (long code = op(session.db())) return code;
        return session.commit();
    } catch (const SqlFailure& f) {
        return codeForSqlite(f.rc, write);
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

}  // namespace

fs::path hivePath(Hive hive) {
    const char* file = hive == Hive::CurrentUser ? "HKEY_CURRENT_USER.sqlite" : "HKEY_LOCAL_MACHINE.sqlite";
    if (const char* dir = std::getenv("RAVELIN_REGISTRY_DIR"); dir && *dir) return fs::path(dir) / file;
    if (hive == Hive::CurrentUser) return xdgDir("XDG_CONFIG_HOME", ".config") / "ravelin/registry" / file;
    return xdgDir("XDG_STATE_HOME", ".local/state") / "ravelin/registry" / file;
}

long createKey(Hive hive, std::string_view path) {
    KeyPath kp;
    if (!parsePath(path, kp)) return ERROR_INVALID_PARAMETER;
    if (kp.root()) return withSession(hive, false, [](sqlite3*) { return ERROR_SUCCESS; });
    return withSession(hive, true, [&](sqlite3* db) {
        Statement ins(db, "INSERT INTO keys(lpath, parent, name) VALUES(?1, ?2, ?3) ON CONFLICT(lpath) DO NOTHING");
        std::string lpath, parent;
        for (size_t i = 0; i < kp.names.size(); ++i) {
            parent = lpath;
            lpath = i == 0 ? kp.lowers[0] : lpath + '\\' + kp.lowers[i];
            ins.text(1, lpath).text(2, parent).text(3, kp.names[i]);
            ins.run();
            ins.reset();
        }
        return ERROR_SUCCESS;
    });
}

long openKey(Hive hive, std::string_view path) {
    KeyPath kp;
    if (!parsePath(path, kp)) return ERROR_INVALID_PARAMETER;
    return withSession(hive, false, [&](sqlite3* db) {
        return keyExists(db, kp.lpath) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
}

long deleteKey(Hive hive, std::string_view path) {
    KeyPath kp;
    if (!parsePath(path, kp)) return ERROR_INVALID_PARAMETER;
    if (kp.root()) return ERROR_ACCESS_DENIED;
    return withSession(hive, true, [&](sqlite3* db) {
        if (!keyExists(db, kp.lpath)) return ERROR_FILE_NOT_FOUND;
        if (hasSubKeys(db, kp.lpath)) return ERROR_ACCESS_DENIED;
        Statement(db, "DELETE FROM vals WHERE klpath=?1").text(1, kp.lpath).run();
        Statement(db, "DELETE FROM keys WHERE lpath=?1").text(1, kp.lpath).run();
        return ERROR_SUCCESS;
    });
}

long deleteTree(Hive hive, std::string_view path) {
    KeyPath kp;
    if (!parsePath(path, kp)) return ERROR_INVALID_PARAMETER;
    return withSession(hive, true, [&](sqlite3* db) {
        if (!keyExists(db, kp.lpath)) return ERROR_FILE_NOT_FOUND;
        if (kp.root()) {
            // The root itself stays; only what is below it goes.
            Statement(db, "DELETE FROM vals").run();
            Statement(db, "DELETE FROM keys").run();
            return ERROR_SUCCESS;
        }
        // Every descendant's path starts with "path\"; '\' + 1 is ']', which bounds the range.
        const std::string from = kp.lpath + '\\', to = kp.lpath + ']';
        Statement(db, "DELETE FROM vals WHERE klpath=?1 OR (klpath>=?2 AND klpath<?3)")
            .text(1, kp.lpath).text(2, from).text(3, to).run();
        Statement(db, "DELETE FROM keys WHERE lpath=?1 OR (lpath>=?2 AND lpath<?3)")
            .text(1, kp.lpath).text(2, from).text(3, to).run();
        return ERROR_SUCCESS;
    });
}

long setValue(Hive hive, std::string_view path, std::string_view name, uint32_t type,
              const std::vector<uint8_t>& data) {
    KeyPath kp;
    if (!parsePath(path, kp) || characters(name) > kMaxValueName) return ERROR_INVALID_PARAMETER;
    return withSession(hive, true, [&](sqlite3* db) {
        if (!keyExists(db, kp.lpath)) return ERROR_FILE_NOT_FOUND;
        // An existing value keeps the case of its name, as the system does.
        Statement(db,
                  "INSERT INTO vals(klpath, lname, name, type, data) VALUES(?1, ?2, ?3, ?4, ?5) "
                  "ON CONFLICT(klpath, lname) DO UPDATE SET type=excluded.type, data=excluded.data")
            .text(1, kp.lpath).text(2, text::lower(name)).text(3, name).integer(4, type).blob(5, data)
            .run();
        return ERROR_SUCCESS;
    });
}

long queryValue(Hive hive, std::string_view path, std::string_view name, Value& out) {
    KeyPath kp;
    if (!parsePath(path, kp)) return ERROR_INVALID_PARAMETER;
    return withSession(hive, false, [&](sqlite3* db) {
        if (!keyExists(db, kp.lpath) || !db) return ERROR_FILE_NOT_FOUND;
        Statement s(db, "SELECT type, data FROM vals WHERE klpath=?1 AND lname=?2");
        s.text(1, kp.lpath).text(2, text::lower(name));
        if (!s.step()) return ERROR_FILE_NOT_FOUND;
        out.type = static_cast<uint32_t>(s.columnInt(0));
        out.data = s.columnBlob(1);
        return ERROR_SUCCESS;
    });
}

long deleteValue(Hive hive, std::string_view path, std::string_view name) {
    KeyPath kp;
    if (!parsePath(path, kp)) return ERROR_INVALID_PARAMETER;
    return withSession(hive, true, [&](sqlite3* db) {
        if (!keyExists(db, kp.lpath)) return ERROR_FILE_NOT_FOUND;
        Statement s(db, "DELETE FROM vals WHERE klpath=?1 AND lname=?2");
        s.text(1, kp.lpath).text(2, text::lower(name)).run();
        return sqlite3_changes(db) > 0 ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
}

namespace {

// The names `sql` lists for an existing key, its lower-case path bound as ?1; none while the hive
// has no file yet.
long keyNames(Hive hive, std::string_view path, const char* sql, std::vector<std::string>& names) {
    KeyPath kp;
    if (!parsePath(path, kp)) return ERROR_INVALID_PARAMETER;
    return withSession(hive, false, [&](sqlite3* db) {
        if (!keyExists(db, kp.lpath)) return ERROR_FILE_NOT_FOUND;
        if (!db) return ERROR_SUCCESS;
        Statement s(db, sql);
        s.text(1, kp.lpath);
        while (s.step()) names.push_back(s.columnText(0));
        return ERROR_SUCCESS;
    });
}

}  // namespace

long enumKeys(Hive hive, std::string_view path, std::vector<std::string>& out) {
    std::vector<std::string> names;
    const long code = keyNames(hive, path, "SELECT name FROM keys WHERE parent=?1", names);
    if (code != ERROR_SUCCESS) return code;
    // Sub-keys come in the system's order: alphabetical, ignoring case (upper-case forms).
    std::vector<std::pair<std::string, std::string>> sorted;
    for (auto& n : names) sorted.emplace_back(text::upper(n), std::move(n));
    std::sort(sorted.begin(), sorted.end());
    out.clear();
    for (auto& [key, n] : sorted) out.push_back(std::move(n));
    return ERROR_SUCCESS;
}

long enumValues(Hive hive, std::string_view path, std::vector<std::string>& out) {
    std::vector<std::string> names;
    // Values come in the order they were first set.
    const long code = keyNames(hive, path, "SELECT name FROM vals WHERE klpath=?1 ORDER BY rowid", names);
    if (code == ERROR_SUCCESS) out = std::move(names);
    return code;
}

std::string messageText(long code) {
    switch (code) {
    case 0: return "The operation completed successfully.\r\n";
    case 1: return "Incorrect function.\r\n";
    case 2: return "The system cannot find the file specified.\r\n";
    case 3: return "The system cannot find the path specified.\r\n";
    case 5: return "Access is denied.\r\n";
    case 6: return "The handle is invalid.\r\n";
    case 8: return "Not enough memory resources are available to process this command.\r\n";
    case 13: return "The data is invalid.\r\n";
    case 14: return "Not enough memory resources are available to complete this operation.\r\n";
    case 29: return "The system cannot write to the specified device.\r\n";
    case 30: return "The system cannot read from the specified device.\r\n";
    case 31: return "A device attached to the system is not functioning.\r\n";
    case 32: return "The process cannot access the file because it is being used by another process.\r\n";
    case 87: return "The parameter is incorrect.\r\n";
    case 112: return "There is not enough space on the disk.\r\n";
    case 122: return "The data area passed to a system call is too small.\r\n";
    case 161: return "The specified path is invalid.\r\n";
    case 170: return "The requested resource is in use.\r\n";
    case 183: return "Cannot create a file when that file already exists.\r\n";
    case 193: return "%1 is not a valid Win32 application.\r\n";
    case 206: return "The filename or extension is too long.\r\n";
    case 234: return "More data is available.\r\n";
    case 259: return "No more data is available.\r\n";
    case 1009: return "The configuration registry database is corrupt.\r\n";
    case 1010: return "The configuration registry key is invalid.\r\n";
    case 1011: return "The configuration registry key could not be opened.\r\n";
    case 1012: return "The configuration registry key could not be read.\r\n";
    case 1013: return "The configuration registry key could not be written.\r\n";
    case 1015:
        return "The registry is corrupted. The structure of one of the files containing registry data "
               "is corrupted, or the system's memory image of the file is corrupted, or the file could "
               "not be recovered because the alternate copy or log was absent or corrupted.\r\n";
    case 1018: return "Illegal operation attempted on a registry key that has been marked for deletion.\r\n";
    case 1051: return "A stop control has been sent to a service that other running services are dependent on.\r\n";
    case 1052: return "The requested control is not valid for this service.\r\n";
    case 1053: return "The service did not respond to the start or control request in a timely fashion.\r\n";
    case 1056: return "An instance of the service is already running.\r\n";
    case 1060: return "The specified service does not exist as an installed service.\r\n";
    case 1061: return "The service cannot accept control messages at this time.\r\n";
    case 1062: return "The service has not been started.\r\n";
    case 1063: return "The service process could not connect to the service controller.\r\n";
    case 1066: return "The service has returned a service-specific error code.\r\n";
    case 1067: return "The process terminated unexpectedly.\r\n";
    case 1072: return "The specified service has been marked for deletion.\r\n";
    case 1073: return "The specified service already exists.\r\n";
    default: return {};
    }
}

std::vector<uint8_t> dwordData(uint32_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}

std::vector<uint8_t> wideStringData(std::string_view utf8) {
    std::vector<uint8_t> out;
    const std::u16string w = text::utf8ToUtf16(utf8);
    out.reserve(2 * (w.size() + 1));
    for (char16_t c : w) {
        out.push_back(static_cast<uint8_t>(c & 0xff));
        out.push_back(static_cast<uint8_t>(c >> 8));
    }
    out.push_back(0);
    out.push_back(0);
    return out;
}

}  // namespace platform::registry
