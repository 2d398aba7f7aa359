/*
 * Maps each catalog call to a few operations on the registry layer, below one fixed root key.
 * Every function first turns the catalog name into a key path, which also rejects unusable names,
 * and then returns the registry's own code. A catalog counts as present through its Scopes subkey,
 * which CreateCatalog makes last and the scope functions open before they touch a value. All
 * bodies run inside one wrapper that turns C++ exceptions into codes, since the callers use C
 * linkage.
 */
#include "catalog/catalog.h"

#include "platform/registry/registry.h"
#include "platform/text/cp1252.h"

#include <new>
#include <string>
#include <string_view>

namespace reg = platform::registry;

namespace {

// Read-only after load; every call builds its own paths from it.
constexpr std::string_view kRoot = "SYSTEM\\CurrentControlSet\\Control\\ContentIndex\\Catalogs";
constexpr reg::Hive kHive = reg::Hive::LocalMachine;

// A catalog name is one registry name: empty or with "\" it would address another key.
bool catalogKey(const char* catalog, std::string& key) {
    if (!catalog || !*catalog) return false;
    // Converted first, so the search for a backslash and the key path both work on UTF-8. "Web"
    // gives kRoot + "\Web".
    const std::string name = platform::text::cp1252ToUtf8(catalog);
    if (name.find('\\') != std::string::npos) return false;
    key = std::string(kRoot) + "\\" + name;
    return true;
}

// Runs op and returns its code. Being noexcept with a catch-all, it lets no exception cross the
// extern "C" boundary; lack of memory keeps a code of its own.
template <class Op>
long guarded(Op&& op) noexcept {
    try {
        return op();
    } catch (const std::bad_alloc&) {
        return reg::ERROR_NOT_ENOUGH_MEMORY;
    } catch (...) {
        return reg::ERROR_INVALID_DATA;
    }
}

}  // namespace

extern "C" long CatalogExists(const char* catalog) {
    return guarded([&] {
        std::string key;
        if (!catalogKey(catalog, key)) return long{reg::ERROR_INVALID_PARAMETER};
        return reg::openKey(kHive, key + "\\Scopes");
    });
}

extern "C" long CreateCatalog(const char* catalog, const char* location) {
    return guarded([&] {
        std::string key;
        if (!catalogKey(catalog, key) || !location) return long{reg::ERROR_INVALID_PARAMETER};
        // A nonzero code ends the call before any value is written.
        if (long rc = reg::createKey(kHive, key)) return rc;
        // The value writes are not checked: the Scopes step decides the result.
        reg::setValue(kHive, key, "Location", reg::REG_SZ,
                      reg::wideStringData(platform::text::cp1252ToUtf8(location)));
        reg::setValue(kHive, key, "FilterFilesWithUnknownExtensions", reg::REG_DWORD, reg::dwordData(1));
        reg::setValue(kHive, key, "GenerateCharacterization", reg::REG_DWORD, reg::dwordData(0));
        reg::setValue(kHive, key, "IsIndexingW3Svc", reg::REG_DWORD, reg::dwordData(0));
        reg::setValue(kHive, key, "IsIndexingNNTPSvc", reg::REG_DWORD, reg::dwordData(0));
        reg::setValue(kHive, key, "IsIndexingIMAPSvc", reg::REG_DWORD, reg::dwordData(0));
        // Made last, so CatalogExists does not report a new catalog before its values have been
        // attempted.
        return reg::createKey(kHive, key + "\\Scopes");
    });
}

extern "C" long CreateScope(const char* catalog, const char* path, const char* third) {
    return guarded([&] {
        std::string key;
        if (!catalogKey(catalog, key) || !path) return long{reg::ERROR_INVALID_PARAMETER};
        key += "\\Scopes";
        // Opened first, so a scope for a missing catalog returns an error instead of going on to
        // the write.
        if (long rc = reg::openKey(kHive, key)) return rc;
        // A third of "alias" gives ",alias,5"; null and "" both give ",,5".
        const std::string data = "," + std::string(third ? third : "") + ",5";
        return reg::setValue(kHive, key, platform::text::cp1252ToUtf8(path), reg::REG_SZ,
                             reg::wideStringData(platform::text::cp1252ToUtf8(data)));
    });
}

extern "C" long RemoveScope(const char* catalog, const char* path) {
    return guarded([&] {
        std::string key;
        if (!catalogKey(catalog, key) || !path) return long{reg::ERROR_INVALID_PARAMETER};
        key += "\\Scopes";
        if (long rc = reg::openKey(kHive, key)) return rc;
        return reg::deleteValue(kHive, key, platform::text::cp1252ToUtf8(path));
    });
}
