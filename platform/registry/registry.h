// The registry layer: keys and typed values below HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE,
// with the Win32 result codes. Each hive is one SQLite file ("HKEY_CURRENT_USER.sqlite",
// "HKEY_LOCAL_MACHINE.sqlite") in the folder named by RAVELIN_REGISTRY_DIR; without it the current
// user's hive lives in $XDG_CONFIG_HOME/ravelin/registry (~/.config/...) and the machine's in
// $XDG_STATE_HOME/ravelin/registry (~/.local/state/...). Key and value names compare
// case-insensitively; values keep their type and bytes exactly. Safe for several threads and
// processes at once: every call opens the hive, does its work in one transaction and closes it.
// A hive that cannot be opened gives ERROR_ACCESS_DENIED, a damaged one ERROR_BADDB or
// ERROR_REGISTRY_CORRUPT; the file is never rewritten then.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace platform::registry {

enum class Hive { CurrentUser, LocalMachine };

/// Win32 value types.
enum ValueType : uint32_t {
    REG_NONE = 0,
    REG_SZ = 1,
    REG_EXPAND_SZ = 2,
    REG_BINARY = 3,
    REG_DWORD = 4,
    REG_MULTI_SZ = 7,
};

/// Win32 result codes used by the layer.
enum : long {
    ERROR_SUCCESS = 0,
    ERROR_FILE_NOT_FOUND = 2,
    ERROR_ACCESS_DENIED = 5,
    ERROR_INVALID_HANDLE = 6,
    ERROR_NOT_ENOUGH_MEMORY = 8,
    ERROR_INVALID_DATA = 13,
    ERROR_OUTOFMEMORY = 14,
    ERROR_WRITE_FAULT = 29,
    ERROR_READ_FAULT = 30,
    ERROR_DISK_FULL = 112,
    ERROR_BUSY = 170,
    ERROR_INVALID_PARAMETER = 87,
    ERROR_MORE_DATA = 234,
    ERROR_NO_MORE_ITEMS = 259,
    ERROR_KEY_DELETED = 1018,
    ERROR_BADDB = 1009,
    ERROR_BADKEY = 1010,
    ERROR_CANTOPEN = 1011,
    ERROR_CANTREAD = 1012,
    ERROR_CANTWRITE = 1013,
    ERROR_REGISTRY_CORRUPT = 1015,
};

struct Value {
    uint32_t type = REG_NONE;
    std::vector<uint8_t> data;
};

/// Key paths use "\" between names ("Software\Ravelin\InstallV"); empty means the hive's root.
/// A path component may not be empty nor longer than 255 characters (ERROR_INVALID_PARAMETER).
/// Reading a hive whose file does not exist yet sees an empty hive; writing creates the file
/// (mode 0600) and its folder (mode 0700).

/// Creates the key and every missing parent (RegCreateKeyEx). ERROR_SUCCESS when it exists already.
long createKey(Hive hive, std::string_view path);
/// ERROR_SUCCESS when the key exists, ERROR_FILE_NOT_FOUND when not (RegOpenKeyEx).
long openKey(Hive hive, std::string_view path);
/// Deletes a key with no sub-keys (RegDeleteKey); ERROR_ACCESS_DENIED when it has sub-keys.
long deleteKey(Hive hive, std::string_view path);
/// Deletes a key, its sub-keys and values (RegDeleteTree).
long deleteTree(Hive hive, std::string_view path);

/// Sets a value in an existing key (RegSetValueEx); ERROR_FILE_NOT_FOUND when the key is missing.
long setValue(Hive hive, std::string_view path, std::string_view name, uint32_t type,
              const std::vector<uint8_t>& data);
/// Reads a value (RegQueryValueEx); ERROR_FILE_NOT_FOUND when the key or value is missing.
long queryValue(Hive hive, std::string_view path, std::string_view name, Value& out);
/// Deletes one value (RegDeleteValue).
long deleteValue(Hive hive, std::string_view path, std::string_view name);

/// Names of the direct sub-keys / values, in the case they were created with.
long enumKeys(Hive hive, std::string_view path, std::vector<std::string>& out);
long enumValues(Hive hive, std::string_view path, std::vector<std::string>& out);

/// The system's message text for a Win32 code ("The system cannot find the file specified.\r\n"
/// for 2), as FormatMessage gives it, with its trailing CR LF; "" for a code without a message.
std::string messageText(long code);

/// The file that holds a hive (from RAVELIN_REGISTRY_DIR or the defaults, read at each call).
std::filesystem::path hivePath(Hive hive);

/// Helpers for the common data forms.
std::vector<uint8_t> dwordData(uint32_t v);
/// UTF-8 text as UTF-16LE with its terminating NUL (REG_SZ data).
std::vector<uint8_t> wideStringData(std::string_view utf8);

}  // namespace platform::registry
