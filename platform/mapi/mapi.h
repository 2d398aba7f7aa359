// The MAPI session of the public-folder rights (CDO 1.21 "MAPI.Session" with its information
// stores, folders and address lists) and the public-folder access-list component
// ("MSExchange.aclobject", "MSExchange.ACE"). Folders are the collections of the web store below
// "/public/"; a folder's access list is a property of its collection; logon authenticates to that
// server with the mailbox name and password; address entries are the directory's mail-enabled
// accounts, addressed by their legacy address. Failures are platform::Error with MAPI numbers.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error/error.h"
#include "platform/webstore/webstore.h"

namespace platform::mapi {

constexpr long hresult(std::uint32_t h) {
    return static_cast<long>(static_cast<std::int32_t>(h));
}
inline constexpr long MAPI_E_NOT_FOUND = hresult(0x8004010F);
inline constexpr long MAPI_E_LOGON_FAILED = hresult(0x80040111);
inline constexpr long MAPI_E_NETWORK_ERROR = hresult(0x80040115);
inline constexpr long MAPI_E_INVALID_ENTRYID = hresult(0x80040107);
inline constexpr long MAPI_E_COLLISION = hresult(0x80040604);
inline constexpr long MAPI_E_NOT_INITIALIZED = hresult(0x80040605);

/// Property tag of a store's public-folders root (PR_IPM_PUBLIC_FOLDERS_ENTRYID).
inline constexpr long CdoPR_IPM_PUBLIC_FOLDERS_ENTRYID = 0x66310102;

/// Folder permission bits.
enum : long {
    frightsReadAny = 1,
    frightsCreate = 2,
    frightsEditOwned = 8,
    frightsDeleteOwned = 16,
    frightsEditAny = 32,
    frightsDeleteAny = 64,
    frightsCreateSubfolder = 128,
    frightsOwner = 256,
    frightsContact = 512,
    frightsVisible = 1024,
};

/// Names of the two entries every folder's access list carries.
inline constexpr const char* ID_ACL_DEFAULT = "ID_ACL_DEFAULT";
inline constexpr const char* ID_ACL_ANONYMOUS = "ID_ACL_ANONYMOUS";

/// Where the store answers: the port that replaces the port of "http://server/public/" when not 0.
struct Settings {
    int port = 0;
};

/// Entry identifiers are hex text (as CDO shows binary identifiers).
std::string hexId(std::string_view bytes);
/// E_INVALID_ENTRYID for text that is not hex.
std::string unhexId(std::string_view id);

class InfoStore {
public:
    std::string ID;
    std::string Name;
    /// The store's property of that tag as text; MAPI_E_NOT_FOUND when the store has none.
    std::string Fields(long propertyTag) const;

private:
    friend class Session;
    std::string publicRoot_;  // entry identifier of the public-folders root, "" for a mailbox store
};

class Folder {
public:
    std::string ID() const { return hexId(path_); }
    std::string StoreID() const { return storeId_; }
    std::string Name() const;
    /// The subfolder of that name, compared without case (Folders.Item(name)); MAPI_E_NOT_FOUND
    /// when there is none.
    Folder FoldersItem(std::string_view name) const;

    /// The folder's collection in the web store and the identity that reads it.
    std::string url() const;
    const webstore::Settings& store() const { return store_; }

private:
    friend class Session;
    webstore::Settings store_;
    std::string server_;
    std::string path_;  // decoded path below the server, "public/..."
    std::string storeId_;
};

struct AddressEntry {
    std::string ID;       // hex of the legacy address
    std::string Name;     // display name
    std::string Address;  // legacy address "/o=.../cn=Recipients/cn=login"
    std::string Type = "EX";
};

struct AddressList {
    std::string Name;
    std::vector<AddressEntry> AddressEntries;  // in display-name order
    /// AddressEntries.Item(n), counted from 1; MAPI_E_NOT_FOUND outside 1..count.
    const AddressEntry& Item(long n) const;
};

class Session {
public:
    explicit Session(Settings settings = {}) : settings_(settings) {}

    /// Logs on. With profile information "server\nmailbox" a temporary profile for that server and
    /// mailbox is used; otherwise the named profile (DefineProfile). The password is checked by the
    /// server of the store: MAPI_E_LOGON_FAILED when it refuses it or the profile is unknown,
    /// MAPI_E_NETWORK_ERROR when it cannot be reached. The dialog, new-session, window and no-mail
    /// arguments are accepted and have no effect here.
    void Logon(std::string_view profileName, std::string_view profilePassword, bool showDialog = true,
               bool newSession = true, long parentWindow = 0, bool noMail = false,
               std::string_view profileInfo = {});
    void Logoff();
    bool loggedOn() const { return loggedOn_; }

    /// The mailbox store of the logged-on mailbox, then the public folders store.
    std::vector<InfoStore> InfoStores() const;
    /// The folder with that entry identifier in that store.
    Folder GetFolder(std::string_view folderId, std::string_view storeId) const;
    /// The address list of that name among the directory's address lists (class
    /// addressBookContainer in the configuration partition); MAPI_E_NOT_FOUND when there is none.
    /// Its entries are the mail-enabled accounts (users with a legacy address).
    AddressList AddressLists(std::string_view name) const;
    /// The entry of an identifier from an address entry or an access-list entry.
    AddressEntry GetAddressEntry(std::string_view id) const;

    /// Profiles known to the process, as the mail client's profile store would hold them.
    static void DefineProfile(const std::string& name, const std::string& server, const std::string& mailbox);

private:
    void requireLogon() const;
    Settings settings_;
    webstore::Settings store_;
    std::string server_;
    std::string mailbox_;
    bool loggedOn_ = false;
};

/// One entry of a folder's access list (MSExchange.ACE).
struct ACE {
    std::string ID;
    long Rights = 0;
    bool FolderVisible = true;
};

/// The entry collection of an access list.
class ACECollection {
public:
    long Count() const { return static_cast<long>(items_.size()); }
    /// Item(i), counted from 1.
    ACE& Item(long i);
    /// Adds an entry; MAPI_E_COLLISION when the list has one with that ID.
    void Add(const ACE& ace);
    /// Removes Item(i).
    void Delete(long i);

private:
    friend class ACLObject;
    std::vector<ACE> items_;
};

/// A folder's access list (MSExchange.aclobject). A folder whose collection carries no list has
/// the server's list of a new folder: default Author (1051), anonymous Contributor (1026).
class ACLObject {
public:
    /// CDOItem := folder: reads the folder's access list.
    void CDOItem(const Folder& folder);
    ACECollection& ACEs() { return aces_; }
    /// Writes the list back to the folder.
    void Update();

    /// The list as stored on the collection, one "ID rights visible" line per entry.
    static std::string serialise(const std::vector<ACE>& aces);
    static std::vector<ACE> parse(std::string_view text);

private:
    Folder folder_;
    bool bound_ = false;
    ACECollection aces_;
};

/// Namespace and name of the access-list property of a folder's collection.
inline constexpr const char* kAclNs = "urn:schemas-microsoft-com:exch-data:";
inline constexpr const char* kAclName = "permissions";

}  // namespace platform::mapi
