// The mail server's view of an account: a mailbox, its limits and protocols, and whether the
// recipient policies stamp its addresses. Everything lives in the account's directory attributes
// (home store, nickname, legacy address, quotas, protocol settings, policy exclusion), written by
// the object's next SetInfo like any other change.
#pragma once
#include <string>
#include <string_view>

#include "platform/directory/directory.h"

namespace platform::exchange {

/// The value of msExchPoliciesExcluded that keeps the recipient policies off an object.
inline constexpr std::string_view kPolicyExclusion = "{26491CFC-9E50-4857-861B-0CB8DF22B5D7}";

/// The mailbox interface of a bound, saved user object (IExchangeMailbox). It works on the same
/// object and its property cache: nothing is written before the object's SetInfo.
class Mailbox {
public:
    explicit Mailbox(directory::Object user) : user_(std::move(user)) {}

    /// Puts the mailbox on the store named by `storePath` ("LDAP://[server/]DN" of a private
    /// store below ...,CN=Servers,CN=<group>,CN=Administrative Groups,CN=<organisation>,...).
    /// An account that already has its mailbox on that store keeps it; an empty or foreign path,
    /// or a mailbox on another store, is a platform::Error.
    void CreateMailbox(std::string_view storePath);
    /// The protocol entries ("HTTP§1§1§§§§§§" ...), as a whole.
    void protocolSettings(const directory::Values& entries);
    void EnableStoreDefaults(bool on);
    /// Limits in kilobytes, as text; an empty text removes the limit.
    void StoreQuota(std::string_view kilobytes);
    void OverQuotaLimit(std::string_view kilobytes);
    void HardLimit(std::string_view kilobytes);
    void AutoGenerateEmailAddresses(bool on);

private:
    directory::Object user_;
};

/// The recipient interface's switch on any mail-enabled object (user or contact, saved or not):
/// False adds the policy exclusion, True removes it.
void AutoGenerateEmailAddresses(directory::Object& recipient, bool on);

/// A directory object seen as a person with e-mail addresses (CDO.Person on its data source).
class Person {
public:
    /// Opens "LDAP://..." for reading and writing; a missing object is a platform::Error.
    void DataSourceOpen(std::string_view url);
    /// The whole address list (proxy form "SMTP:a@b", "smtp:..."); empty entries are left out.
    /// Its "SMTP:" entry becomes the object's mail address.
    void EmailAddresses(const directory::Values& entries);
    /// The primary address: the mail attribute and the "SMTP:" entry of the list; a former
    /// primary entry stays as a secondary "smtp:" one.
    void Email(std::string_view address);
    /// Writes the changes.
    void DataSourceSave();

private:
    directory::Object object_;
    directory::Values proxies_;
};

}  // namespace platform::exchange
