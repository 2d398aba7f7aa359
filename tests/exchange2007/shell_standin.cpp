// A stand-in for 64bitShellStart.exe and the management shell behind it: records every start, then
// runs the batch file's shell line as far as the agent's scripts need a shell that answers:
// New-mailbox makes the account with its password in the directory that LDAPURI, LDAPBINDDN and
// RAVELIN_LDAP_PASSWORD_FILE name; Get-GlobalAddressList and get-publicfolderdatabase write their
// answers where the script redirects them (UTF-16 with a byte-order mark, as the shell does). Every
// other command is only recorded.
// usage: 64bitShellStart.exe BATCHFILE
#include <ldap.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/text/cp1252.h"
#include "tests/exchange2007/powershell.h"
#include "tests/exchange2007/shell_standin.h"

namespace fs = std::filesystem;
namespace ps = ravelin::test::ps;

namespace {

// A file that cannot be opened reads as empty, so main() reports a missing batch file as one
// without its shell line.
std::string readBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A missing source is skipped without an error. The mode beside the copy is the source's
// permission bits in octal, such as 600, without the file type.
void copyWithMode(const fs::path& from, const fs::path& toDir) {
    if (!fs::is_regular_file(from)) return;
    fs::copy_file(from, toDir / from.filename(), fs::copy_options::overwrite_existing);
    struct stat st {};
    if (::stat(from.c_str(), &st) == 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%o", st.st_mode & 0777);
        std::ofstream(toDir / (from.filename().string() + ".mode")) << mode << "\n";
    }
}

// A path of the scripts ("<folder>\ExchangeScripts\temp.txt") on this system.
fs::path localPath(std::string p) {
    for (auto& c : p)
        if (c == '\\') c = '/';
    return p;
}

// Low byte first, to match the FF FE mark: "A" becomes 41 00.
void writeShellOutput(const fs::path& file, const std::string& utf8) {
    std::string bytes = "\xFF\xFE";
    for (char16_t c : platform::text::utf8ToUtf16(utf8)) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    std::ofstream(file, std::ios::binary) << bytes;
}

// Escapes a value for one DN component, so that its punctuation cannot start another: "Smith, Jo"
// becomes "Smith\, Jo". A # needs it only at the start, a space at either end.
std::string dnValue(const std::string& v) {
    std::string out;
    for (std::size_t i = 0; i < v.size(); ++i) {
        const char c = v[i];
        if (std::string_view(",+\"\\<>;=").find(c) != std::string_view::npos || (i == 0 && (c == '#' || c == ' ')) ||
            (i + 1 == v.size() && c == ' '))
            out += '\\';
        out += c;
    }
    return out;
}

// Escapes a value for a search filter, where *, brackets and backslash have a meaning: "a*(b)"
// becomes "a\2a\28b\29".
std::string filterValue(const std::string& v) {
    std::string out;
    for (const char c : v) {
        if (c == '*' || c == '(' || c == ')' || c == '\\' || c == '\0') {
            char hex[4];
            std::snprintf(hex, sizeof hex, "\\%02x", static_cast<unsigned char>(c));
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

// One bound LDAP connection, open for the object's life. The constructor binds and reads both
// naming contexts, which newMailbox() and globalAddressList() then use as their bases. A failed
// bind, search or add is thrown, and main() turns it into the start's error file.
class Directory {
public:
    Directory() {
        const char* uri = std::getenv("LDAPURI");
        const char* who = std::getenv("LDAPBINDDN");
        const char* pwFile = std::getenv("RAVELIN_LDAP_PASSWORD_FILE");
        if (!uri || !who || !pwFile) throw std::runtime_error("no directory in the environment");
        if (ldap_initialize(&ld_, uri) != LDAP_SUCCESS) throw std::runtime_error("ldap_initialize");
        const int v3 = LDAP_VERSION3;
        ldap_set_option(ld_, LDAP_OPT_PROTOCOL_VERSION, &v3);
        // A line break at the end of the file is not part of the password; sent along, it would
        // make the bind fail.
        std::string pw = readBytes(pwFile);
        while (!pw.empty() && (pw.back() == '\n' || pw.back() == '\r')) pw.pop_back();
        berval cred{pw.size(), pw.data()};
        check(ldap_sasl_bind_s(ld_, who, LDAP_SASL_SIMPLE, &cred, nullptr, nullptr, nullptr), "bind");
        defaultNc_ = rootDse("defaultNamingContext");
        configurationNc_ = rootDse("configurationNamingContext");
    }
    ~Directory() { ldap_unbind_ext_s(ld_, nullptr, nullptr); }

    // Adds the user entry first, since the password operation names it by DN. Name "Jo" in unit
    // "Staff" gives CN=Jo,OU=Staff followed by the default naming context; the unit is taken as
    // one name, not as a path.
    void newMailbox(const ps::Command& c, const std::string& password) {
        const std::string dn = "CN=" + dnValue(c.param("name").value_or("")) + ",OU=" +
                               dnValue(c.param("organizationalunit").value_or("")) + "," + defaultNc_;
        std::vector<std::pair<std::string, std::string>> attrs = {
            {"objectClass", "user"},
            {"cn", c.param("name").value_or("")},
            {"mailNickname", c.param("alias").value_or("")},
            {"userPrincipalName", c.param("userprincipalname").value_or("")},
            {"givenName", c.param("firstname").value_or("")},
            {"sn", c.param("lastname").value_or("")},
            {"displayName", c.param("displayname").value_or("")},
        };
        std::vector<LDAPMod> mods;
        std::vector<std::vector<char*>> values;
        mods.reserve(attrs.size());
        values.reserve(attrs.size());
        // By reference, because each LDAPMod points at the strings in attrs and the arrays in
        // values, which must live until ldap_add_ext_s returns. A missing or empty parameter
        // leaves its attribute out.
        for (auto& [name, value] : attrs) {
            if (value.empty()) continue;
            values.push_back({value.data(), nullptr});
            mods.push_back(LDAPMod{LDAP_MOD_ADD, name.data(), {values.back().data()}});
        }
        std::vector<LDAPMod*> list;
        for (auto& m : mods) list.push_back(&m);
        list.push_back(nullptr);
        const int rc = ldap_add_ext_s(ld_, dn.c_str(), list.data(), nullptr, nullptr);
        // An account that exists already is no failure: its attributes stay as they are and only
        // the password is set again.
        if (rc != LDAP_ALREADY_EXISTS) check(rc, "add " + dn);
        berval user{dn.size(), const_cast<char*>(dn.data())};
        berval secret{password.size(), const_cast<char*>(password.data())};
        berval generated{};
        check(ldap_passwd_s(ld_, &user, nullptr, &secret, &generated, nullptr, nullptr), "password of " + dn);
        if (generated.bv_val) ber_memfree(generated.bv_val);
    }

    /// The DN of the global address list of that name; "" when there is none.
    std::string globalAddressList(const std::string& name) {
        const std::string filter = "(&(objectClass=addressBookContainer)(cn=" + filterValue(name) + "))";
        LDAPMessage* res = nullptr;
        char* noAttrs[] = {const_cast<char*>(LDAP_NO_ATTRS), nullptr};
        check(ldap_search_ext_s(ld_, configurationNc_.c_str(), LDAP_SCOPE_SUBTREE, filter.c_str(), noAttrs, 0,
                                nullptr, nullptr, nullptr, 0, &res),
              "search " + filter);
        std::string found;
        for (LDAPMessage* e = ldap_first_entry(ld_, res); e; e = ldap_next_entry(ld_, e)) {
            char* dn = ldap_get_dn(ld_, e);
            const std::string d = dn ? dn : "";
            ldap_memfree(dn);
            // The filter also finds lists of that name in other containers, so the DN is checked,
            // whatever its case. The leading comma excludes the container itself, whose DN begins
            // with its own name. Of several matches the last wins.
            if (ps::lower(d).find(",cn=all global address lists,") != std::string::npos) found = d;
        }
        ldap_msgfree(res);
        return found;
    }

private:
    void check(int rc, const std::string& what) {
        if (rc != LDAP_SUCCESS) throw std::runtime_error(what + ": " + ldap_err2string(rc));
    }
    // Reads the first value of one attribute from the server's root entry, found by an empty base
    // DN and base scope. Operational attributes come back only when asked for by name; an absent
    // one gives "".
    std::string rootDse(const char* attr) {
        LDAPMessage* res = nullptr;
        char* attrs[] = {const_cast<char*>(attr), nullptr};
        check(ldap_search_ext_s(ld_, "", LDAP_SCOPE_BASE, "(objectClass=*)", attrs, 0, nullptr, nullptr, nullptr,
                                0, &res),
              "root entry");
        std::string out;
        if (LDAPMessage* e = ldap_first_entry(ld_, res)) {
            if (berval** v = ldap_get_values_len(ld_, e, attr)) {
                if (v[0]) out.assign(v[0]->bv_val, v[0]->bv_len);
                ldap_value_free_len(v);
            }
        }
        ldap_msgfree(res);
        return out;
    }

    LDAP* ld_ = nullptr;
    std::string defaultNc_, configurationNc_;
};

// Runs the lines as far as the stand-in knows them.
void run(const std::vector<std::string>& script) {
    std::map<std::string, std::string> variables;  // $name -> its text (a GAL: its DN)
    std::unique_ptr<Directory> directory;
    // Connects at the first command that needs the directory, so a script without one runs with no
    // LDAP settings; later commands share the connection.
    auto dirNow = [&]() -> Directory& {
        if (!directory) directory = std::make_unique<Directory>();
        return *directory;
    };
    for (const auto& line : script) {
        const ps::Command c = ps::command(line);
        const std::string name = ps::lower(c.name);
        if (name == "convertto-securestring" && !c.positional.empty()) {
            // For "$p = ConvertTo-SecureString 'abc' -AsPlainText -Force" this stores abc under
            // "$p", the very text that New-mailbox passes as -Password and looks up.
            variables[c.assignedTo] = c.positional.front();
        } else if (name == "new-mailbox") {
            dirNow().newMailbox(c, variables[c.param("password").value_or("")]);
        } else if (name == "get-globaladdresslist") {
            variables[c.assignedTo] = dirNow().globalAddressList(c.param("identity").value_or(""));
        } else if (name.ends_with(".distinguishedname") && !c.redirectedTo.empty()) {
            // "$g.DistinguishedName > file" loses the 18 characters of its suffix and looks up
            // "$g". The key comes from c.name, as the lower-case copy would miss a variable with
            // capitals. A list that was not found writes just a line break.
            writeShellOutput(localPath(c.redirectedTo),
                             variables[c.name.substr(0, c.name.size() - std::string(".DistinguishedName").size())] +
                                 "\r\n");
        } else if (name == "get-publicfolderdatabase" && !c.redirectedTo.empty()) {
            // In "get-publicfolderdatabase | Format-List > file" the pipe and Format-List land
            // among the positional words, so the name still matches.
            writeShellOutput(localPath(c.redirectedTo),
                             std::string("\r\nName              : ") + ravelin::test::standin::kPublicFolderDatabase +
                                 "\r\nServer            : KWMTEST\r\nOriginatingServer : " +
                                 ravelin::test::standin::kOriginatingServer + "\r\n\r\n");
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path here = fs::absolute(argv[0]).parent_path();
    const char* recordDir = std::getenv(ravelin::test::standin::kRecordDirVariable);
    const fs::path records = recordDir && *recordDir ? fs::path(recordDir) : here / "rec";
    fs::create_directories(records);
    // Creating the folder claims the number: create_directory gives false when it exists, so with
    // 1 and 2 present this start takes 3, and two starts at once cannot share one.
    int n = 1;
    while (!fs::create_directory(records / std::to_string(n))) ++n;
    const fs::path rec = records / std::to_string(n);
    {
        std::ofstream out(rec / "argv");
        for (int i = 0; i < argc; ++i) out << argv[i] << "\n";
    }
    int rc = 0;
    try {
        if (argc != 2) throw std::runtime_error("usage: 64bitShellStart.exe BATCHFILE");
        const fs::path batch = here / argv[1];
        copyWithMode(batch, rec);
        const auto batchLines = ps::fileLines(readBytes(batch));
        if (batchLines.size() < 2) throw std::runtime_error("batch file without its shell line");
        const std::string& shell = batchLines[1];
        const std::string console = "\\exchangescripts\\template\\exshell.psc1\"";
        const auto at = shell.find(console);
        if (!shell.starts_with("powershell -PSConsoleFile \"") || at == std::string::npos)
            throw std::runtime_error("not a management-shell line: " + shell);
        std::string rest = shell.substr(at + console.size());
        std::vector<std::string> script;
        if (rest.starts_with(" -Command \"& {") && rest.ends_with("}\"")) {
            const std::string path = rest.substr(14, rest.size() - 16);
            const fs::path file = here / path.substr(path.rfind('\\') + 1);
            copyWithMode(file, rec);
            script = ps::fileLines(readBytes(file));
        } else {
            script = {rest.substr(1)};
        }
        run(script);
    } catch (const std::exception& e) {
        std::ofstream(rec / "error") << e.what() << "\n";
        rc = 1;
    }
    // Comes last, after a failure too, so a test that sees "done" can read a complete record.
    std::ofstream(rec / "done").flush();
    return rc;
}
