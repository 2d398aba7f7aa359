#include "platform/mapi/mapi.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <sstream>

#include "platform/directory/directory.h"
#include "platform/text/cp1252.h"

namespace platform::mapi {
namespace {

[[noreturn]] void fail(long number, const char* name, const std::string& detail = {}) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08lX", static_cast<unsigned long>(static_cast<std::uint32_t>(number)));
    throw Error(number,
                std::string("[Collaboration Data Objects - [") + name + "(" + hex + ")]]" +
                    (detail.empty() ? "" : " " + detail),
                "Collaboration Data Objects");
}

struct Profile {
    std::string server, mailbox;
};
std::mutex profilesMutex;
std::map<std::string, Profile> profiles;

std::string baseUrl(const std::string& server) {
    return "http://" + server + "/";
}

constexpr const char* kPublicStoreId = "7075626C6963";  // "public"

const std::vector<webstore::Property> kAclProperty{{kAclNs, kAclName, ""}};

}  // namespace

std::string hexId(std::string_view bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string unhexId(std::string_view id) {
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    if (id.size() % 2 != 0) fail(MAPI_E_INVALID_ENTRYID, "MAPI_E_INVALID_ENTRYID");
    std::string out;
    for (size_t i = 0; i < id.size(); i += 2) {
        const int hi = digit(id[i]), lo = digit(id[i + 1]);
        if (hi < 0 || lo < 0) fail(MAPI_E_INVALID_ENTRYID, "MAPI_E_INVALID_ENTRYID");
        out += static_cast<char>(hi * 16 + lo);
    }
    return out;
}

std::string InfoStore::Fields(long propertyTag) const {
    if (propertyTag == CdoPR_IPM_PUBLIC_FOLDERS_ENTRYID && !publicRoot_.empty()) return publicRoot_;
    fail(MAPI_E_NOT_FOUND, "MAPI_E_NOT_FOUND");
}

std::string Folder::Name() const {
    return path_.substr(path_.rfind('/') + 1);
}

std::string Folder::url() const {
    return baseUrl(server_) + path_ + "/";
}

Folder Folder::FoldersItem(std::string_view name) const {
    webstore::Client client(store_);
    const auto members = client.propfind(url(), 1, {});
    for (const auto& m : members) {
        if (m.path == path_ || !m.collection || !text::iequals(m.name, name)) continue;  // itself
        Folder f = *this;
        f.path_ = path_ + "/" + m.name;
        return f;
    }
    fail(MAPI_E_NOT_FOUND, "MAPI_E_NOT_FOUND");
}

const AddressEntry& AddressList::Item(long n) const {
    if (n < 1 || n > static_cast<long>(AddressEntries.size())) fail(MAPI_E_NOT_FOUND, "MAPI_E_NOT_FOUND");
    return AddressEntries[static_cast<size_t>(n - 1)];
}

void Session::DefineProfile(const std::string& name, const std::string& server, const std::string& mailbox) {
    std::lock_guard lock(profilesMutex);
    profiles[text::lower(name)] = {server, mailbox};
}

void Session::Logon(std::string_view profileName, std::string_view profilePassword, bool, bool, long, bool,
                    std::string_view profileInfo) {
    loggedOn_ = false;
    std::string server, mailbox;
    if (!profileInfo.empty()) {
        const auto lf = profileInfo.find('\n');
        server = std::string(profileInfo.substr(0, lf));
        mailbox = lf == std::string_view::npos ? "" : std::string(profileInfo.substr(lf + 1));
    } else {
        std::lock_guard lock(profilesMutex);
        const auto it = profiles.find(text::lower(profileName));
        if (it == profiles.end()) fail(MAPI_E_LOGON_FAILED, "MAPI_E_LOGON_FAILED");
        server = it->second.server;
        mailbox = it->second.mailbox;
    }
    if (server.empty() || mailbox.empty()) fail(MAPI_E_LOGON_FAILED, "MAPI_E_LOGON_FAILED");
    webstore::Settings store{settings_.port, mailbox, std::string(profilePassword)};
    try {
        webstore::Client(store).propfind(baseUrl(server) + "public/", 0, {});
    } catch (const Error& e) {
        if (e.number() == webstore::E_ACCESSDENIED) fail(MAPI_E_LOGON_FAILED, "MAPI_E_LOGON_FAILED");
        fail(MAPI_E_NETWORK_ERROR, "MAPI_E_NETWORK_ERROR", e.description());
    }
    store_ = std::move(store);
    server_ = std::move(server);
    mailbox_ = std::move(mailbox);
    loggedOn_ = true;
}

void Session::Logoff() {
    loggedOn_ = false;
    store_ = {};
}

void Session::requireLogon() const {
    if (!loggedOn_) fail(MAPI_E_NOT_INITIALIZED, "MAPI_E_NOT_INITIALIZED");
}

std::vector<InfoStore> Session::InfoStores() const {
    requireLogon();
    InfoStore mailbox;
    mailbox.ID = hexId("mailbox:" + mailbox_);
    mailbox.Name = "Mailbox - " + mailbox_;
    InfoStore pub;
    pub.ID = kPublicStoreId;
    pub.Name = "Public Folders";
    pub.publicRoot_ = hexId("public");
    return {mailbox, pub};
}

Folder Session::GetFolder(std::string_view folderId, std::string_view storeId) const {
    requireLogon();
    if (!text::iequals(storeId, kPublicStoreId)) fail(MAPI_E_NOT_FOUND, "MAPI_E_NOT_FOUND");
    const std::string path = unhexId(folderId);
    if (path != "public" && path.rfind("public/", 0) != 0)
        fail(MAPI_E_INVALID_ENTRYID, "MAPI_E_INVALID_ENTRYID");
    Folder f;
    f.store_ = store_;
    f.server_ = server_;
    f.path_ = path;
    f.storeId_ = kPublicStoreId;
    // the folder must exist
    try {
        webstore::Client(store_).propfind(f.url(), 0, {});
    } catch (const Error& e) {
        if (e.number() == webstore::E_PATH_NOT_FOUND) fail(MAPI_E_NOT_FOUND, "MAPI_E_NOT_FOUND");
        throw;
    }
    return f;
}

AddressList Session::AddressLists(std::string_view name) const {
    requireLogon();
    namespace dir = directory;
    dir::Object rootDse = dir::GetObject("LDAP://RootDSE");
    const std::string config = rootDse.Get("configurationNamingContext");
    const std::string domain = rootDse.Get("defaultNamingContext");
    const auto lists = dir::Query("<LDAP://" + config + ">;(&(objectClass=addressBookContainer)(cn=" +
                                  dir::EscapeFilterValue(name) + "));cn;subtree");
    if (lists.empty()) fail(MAPI_E_NOT_FOUND, "MAPI_E_NOT_FOUND");
    AddressList list;
    list.Name = lists.value(0, "cn");
    const auto users =
        dir::Query("<LDAP://" + domain +
                   ">;(&(objectClass=user)(legacyExchangeDN=*));legacyExchangeDN,displayName,cn;subtree");
    for (size_t i = 0; i < users.rows.size(); ++i) {
        AddressEntry e;
        e.Address = users.value(i, "legacyExchangeDN");
        e.Name = users.value(i, "displayName");
        if (e.Name.empty()) e.Name = users.value(i, "cn");
        e.ID = hexId(e.Address);
        list.AddressEntries.push_back(std::move(e));
    }
    std::stable_sort(list.AddressEntries.begin(), list.AddressEntries.end(),
                     [](const AddressEntry& a, const AddressEntry& b) {
                         const auto la = text::lower(a.Name), lb = text::lower(b.Name);
                         return la != lb ? la < lb : a.Address < b.Address;
                     });
    return list;
}

AddressEntry Session::GetAddressEntry(std::string_view id) const {
    requireLogon();
    AddressEntry e;
    e.ID = std::string(id);
    e.Address = unhexId(id);
    if (e.Address.empty()) fail(MAPI_E_INVALID_ENTRYID, "MAPI_E_INVALID_ENTRYID");
    e.Name = e.Address.substr(e.Address.rfind('=') + 1);
    return e;
}

ACE& ACECollection::Item(long i) {
    if (i < 1 || i > Count()) fail(MAPI_E_NOT_FOUND, "MAPI_E_NOT_FOUND");
    return items_[static_cast<size_t>(i - 1)];
}

void ACECollection::Add(const ACE& ace) {
    for (const auto& a : items_)
        if (text::iequals(a.ID, ace.ID)) fail(MAPI_E_COLLISION, "MAPI_E_COLLISION");
    items_.push_back(ace);
}

void ACECollection::Delete(long i) {
    if (i < 1 || i > Count()) fail(MAPI_E_NOT_FOUND, "MAPI_E_NOT_FOUND");
    items_.erase(items_.begin() + (i - 1));
}

std::string ACLObject::serialise(const std::vector<ACE>& aces) {
    std::string out;
    for (const auto& a : aces)
        out += a.ID + " " + std::to_string(a.Rights) + " " + (a.FolderVisible ? "1" : "0") + "\n";
    return out;
}

std::vector<ACE> ACLObject::parse(std::string_view text) {
    std::vector<ACE> aces;
    std::istringstream in{std::string(text)};
    std::string id;
    long rights = 0;
    int visible = 0;
    while (in >> id >> rights >> visible) aces.push_back({id, rights, visible != 0});
    return aces;
}

void ACLObject::CDOItem(const Folder& folder) {
    const auto found = webstore::Client(folder.store()).propfind(folder.url(), 0, kAclProperty);
    aces_.items_.clear();
    if (!found.empty() && found.front().has(kAclNs, kAclName)) {
        aces_.items_ = parse(found.front().value(kAclNs, kAclName));
    } else {
        aces_.items_ = {
            {ID_ACL_DEFAULT,
             frightsReadAny | frightsCreate | frightsEditOwned | frightsDeleteOwned | frightsVisible, true},
            {ID_ACL_ANONYMOUS, frightsCreate | frightsVisible, true}};
    }
    folder_ = folder;
    bound_ = true;
}

void ACLObject::Update() {
    if (!bound_) fail(MAPI_E_NOT_INITIALIZED, "MAPI_E_NOT_INITIALIZED");
    webstore::Client(folder_.store()).proppatch(folder_.url(), {{kAclNs, kAclName, serialise(aces_.items_)}});
}

}  // namespace platform::mapi
