#include "platform/exchange/mailbox.h"

#include <algorithm>
#include <vector>

#include "platform/text/cp1252.h"

namespace platform::exchange {

namespace dir = platform::directory;

namespace {

// RDN values of a DN, unescaped, from the leaf up ("CN=a\,b,CN=c" gives "a,b", "c").
std::vector<std::pair<std::string, std::string>> rdns(std::string_view dn) {
    std::vector<std::pair<std::string, std::string>> out;
    std::string type, value;
    bool inType = true;
    for (std::size_t i = 0; i <= dn.size(); ++i) {
        if (i == dn.size() || (!inType && dn[i] == ',')) {
            out.emplace_back(type, value);
            type.clear();
            value.clear();
            inType = true;
            continue;
        }
        const char c = dn[i];
        if (inType) {
            if (c == '=')
                inType = false;
            else if (c != ' ' || !type.empty())
                type += c;
        } else if (c == '\\' && i + 1 < dn.size()) {
            const auto hex = [](char h) {
                return h >= '0' && h <= '9'                     ? h - '0'
                       : (h | 0x20) >= 'a' && (h | 0x20) <= 'f' ? (h | 0x20) - 'a' + 10
                                                                : -1;
            };
            if (i + 2 < dn.size() && hex(dn[i + 1]) >= 0 && hex(dn[i + 2]) >= 0) {
                value += static_cast<char>(hex(dn[i + 1]) * 16 + hex(dn[i + 2]));
                i += 2;
            } else {
                value += dn[++i];
            }
        } else {
            value += c;
        }
    }
    return out;
}

Error badParameter() {
    return Error(dir::E_ADS_BAD_PARAMETER,
                 "Automatisierungsfehler Ein oder mehrere Eingabeparameter sind ungültig. ", "CDOEXM");
}

std::string firstOr(dir::Object& o, std::string_view name, std::string fallback) {
    try {
        return o.Get(name);
    } catch (const Error&) {
        return fallback;
    }
}

dir::Values valuesOf(dir::Object& o, std::string_view name) {
    try {
        return o.GetEx(name);
    } catch (const Error&) {
        return {};
    }
}

void putOrClear(dir::Object& o, std::string_view name, std::string_view value) {
    if (value.empty())
        o.Put(name, dir::Values{});
    else
        o.Put(name, value);
}

bool primary(const std::string& entry) {
    return entry.compare(0, 5, "SMTP:") == 0;
}

}  // namespace

void Mailbox::CreateMailbox(std::string_view storePath) {
    if (storePath.empty()) throw badParameter();
    const dir::AdsPath path = dir::ParseAdsPath(storePath);
    const auto names = rdns(path.dn);
    // ...,CN=<server>,CN=Servers,CN=<group>,CN=Administrative Groups,CN=<organisation>,...
    std::size_t servers = 0;
    while (servers < names.size() && !text::iequals(names[servers].second, "Servers")) ++servers;
    if (servers == 0 || servers + 3 >= names.size() ||
        !text::iequals(names[servers + 2].second, "Administrative Groups")) {
        throw badParameter();
    }
    const std::string& server = names[servers - 1].second;
    const std::string& group = names[servers + 1].second;
    const std::string& organisation = names[servers + 3].second;
    dir::Object store = dir::GetObject(storePath);  // a missing store fails here

    const std::string current = firstOr(user_, "homeMDB", "");
    if (!current.empty()) {
        if (text::iequals(current, store.DistinguishedName())) return;
        throw Error(dir::hresult(0x80070057),
                    "Automatisierungsfehler Das Postfach ist bereits in einem anderen Speicher vorhanden. ",
                    "CDOEXM");
    }
    std::string nickname = firstOr(user_, "mailNickname", "");
    if (nickname.empty()) nickname = firstOr(user_, "sAMAccountName", "");
    if (nickname.empty()) nickname = rdns(user_.DistinguishedName()).front().second;
    const std::string site = "/o=" + organisation + "/ou=" + group;
    user_.Put("homeMDB", store.DistinguishedName());
    user_.Put("msExchHomeServerName", site + "/cn=Configuration/cn=Servers/cn=" + server);
    user_.Put("mailNickname", nickname);
    user_.Put("legacyExchangeDN", site + "/cn=Recipients/cn=" + nickname);
}

void Mailbox::protocolSettings(const dir::Values& entries) {
    user_.Put("protocolSettings", entries);
}

void Mailbox::EnableStoreDefaults(bool on) {
    user_.Put("mDBUseDefaults", on);
}

void Mailbox::StoreQuota(std::string_view kilobytes) {
    putOrClear(user_, "mDBStorageQuota", kilobytes);
}

void Mailbox::OverQuotaLimit(std::string_view kilobytes) {
    putOrClear(user_, "mDBOverQuotaLimit", kilobytes);
}

void Mailbox::HardLimit(std::string_view kilobytes) {
    putOrClear(user_, "mDBOverHardQuotaLimit", kilobytes);
}

void Mailbox::AutoGenerateEmailAddresses(bool on) {
    exchange::AutoGenerateEmailAddresses(user_, on);
}

void AutoGenerateEmailAddresses(dir::Object& recipient, bool on) {
    dir::Values excluded = valuesOf(recipient, "msExchPoliciesExcluded");
    const auto it = std::find_if(excluded.begin(), excluded.end(),
                                 [](const std::string& v) { return text::iequals(v, kPolicyExclusion); });
    if (on == (it == excluded.end())) return;
    if (on)
        excluded.erase(it);
    else
        excluded.emplace_back(kPolicyExclusion);
    recipient.Put("msExchPoliciesExcluded", excluded);
}

void Person::DataSourceOpen(std::string_view url) {
    object_ = dir::GetObject(url);  // binding has read the entry
    proxies_ = valuesOf(object_, "proxyAddresses");
}

void Person::EmailAddresses(const dir::Values& entries) {
    dir::Values list;
    for (const auto& e : entries) {
        if (!e.empty()) list.push_back(e);
    }
    object_.Put("proxyAddresses", list);
    proxies_ = list;
    const auto p = std::find_if(list.begin(), list.end(), primary);
    if (p != list.end()) object_.Put("mail", p->substr(5));
}

void Person::Email(std::string_view address) {
    dir::Values list;
    for (auto e : proxies_) {
        if (e.size() > 5 && text::iequals(std::string_view(e).substr(0, 5), "smtp:") &&
            text::iequals(std::string_view(e).substr(5), address)) {
            continue;
        }
        if (primary(e)) e.replace(0, 5, "smtp:");
        list.push_back(std::move(e));
    }
    list.insert(list.begin(), "SMTP:" + std::string(address));
    object_.Put("mail", address);
    object_.Put("proxyAddresses", list);
    proxies_ = list;
}

void Person::DataSourceSave() {
    object_.SetInfo();
}

}  // namespace platform::exchange
