/*
 * Cuts the account values out of the command line, checks them and the parent account against the
 * database, then enters the account row and starts one work cycle for it. The check fills the
 * varConsole* fields of agent.state and the later run reads them, so the check must have succeeded
 * first. Both work on the one connection s.ADOConnUser, where a new select takes the place of the
 * previous record set. A failed check and the end of the run both throw EndProgram, with an exit
 * code chosen by a flag in the state.
 */
#include "agent/entry/konsole.h"

#include <array>
#include <optional>
#include <string_view>

#include "agent/core/console.h"
#include "agent/core/datenbank.h"
#include "agent/core/directory_names.h"
#include "agent/core/main_form.h"
#include "agent/provisioning/zeichen.h"
#include "platform/error/error.h"
#include "platform/text/cp1252.h"

namespace kwm {
namespace {

// WriteLine adds no line end of its own, so each message carries its own; the end-to-end test
// compares the output byte for byte.
constexpr std::string_view kCrLf = "\r\n";

// The switches in the one order the values can be cut in.
constexpr std::array<std::string_view, 7> kSchalter = {"/domain",   "/login",      "/first", "/last",
                                                       "/usertype", "/parentname", "/mail"};
// Indexes into the array from werteSchneiden, so the order must stay that of kSchalter. The enum
// is unscoped so that its names convert to an index without a cast.
enum Wert { Domain, Login, First, Last, UserType, ParentName, Mail };

std::string fncKonsolenHilfetext() {
    // The two adjacent literals of the example join into one entry. The size is fixed: with fewer
    // than 20 entries the rest would be empty and print as blank lines at the end, and with more
    // the code would not compile.
    static constexpr std::array<std::string_view, 20> kZeilen = {
        "",
        "To create a new domain for a new user please use the following commands",
        "(exactly as described here, case sensitive):",
        "",
        "Domain.exe /domain     - the name of the new domain to be created",
        "           /login      - the Windows login name of the new user",
        "           /first      - the user's first name",
        "           /last       - the user's last name",
        "           /usertype   - user is (allowed keys): reseller, domainadmin, user",
        "           /parentname - every user belongs to a parent, a user belongs to",
        "                         a domainadmin, a domainadmin belongs to a reseller,",
        "                         a reseller belongs to the webadmin, give correct",
        "                         NAME of parent here.",
        "           /mail       - external mail to where any password is being sent",
        "Example:",
        "",
        "Domain.exe /domain example.com /login userloginname /first Max /last Muster /usertype user "
        "/parentname Domain Admin /mail max.muster@example.org",
        "",
        "",
        "All parameters required.",
    };
    std::string text;
    for (const auto zeile : kZeilen) (text += zeile) += kCrLf;
    return text;
}

// Each value runs from one blank after its switch to the blank before the next switch; the last
// one to the end. A missing switch, or switches out of that order, give no values.
std::optional<std::array<std::string, 7>> werteSchneiden(const std::string& zeile) {
    std::array<size_t, 7> pos{};
    for (size_t i = 0; i < kSchalter.size(); ++i) {
        // The search is case sensitive and starts at the beginning of the line for each switch, so
        // the order is not checked here but by the comparison of positions below.
        pos[i] = zeile.find(kSchalter[i]);
        if (pos[i] == std::string::npos) return std::nullopt;
    }
    std::array<std::string, 7> werte;
    for (size_t i = 0; i < kSchalter.size(); ++i) {
        // For "/domain a.de /login x" the first value starts at 0 + 7 + 1 = 8 and "/login" is at
        // 13, so 13 - 1 - 8 = 4 characters are cut: "a.de".
        const size_t anfang = pos[i] + kSchalter[i].size() + 1;
        if (i + 1 == kSchalter.size()) {
            // When the line ends right after "/mail", the start lies one past the end and substr
            // would throw; the value is then empty.
            werte[i] = anfang < zeile.size() ? zeile.substr(anfang) : std::string();
        } else {
            // Keeps the unsigned length below from wrapping round. With "/domain /login" the start
            // is 8 and the next switch is also at 8, so the line is rejected; with two blanks
            // between them the next switch is at 9 and the value is empty.
            if (pos[i + 1] < anfang + 1) return std::nullopt;
            werte[i] = zeile.substr(anfang, pos[i + 1] - 1 - anfang);
        }
    }
    return werte;
}

// Strips blanks only, not tabs or line ends. The early return covers text without any other
// character, so the second search always finds a position.
std::string trimBlanks(const std::string& text) {
    const auto a = text.find_first_not_of(' ');
    if (a == std::string::npos) return {};
    return text.substr(a, text.find_last_not_of(' ') - a + 1);
}

// A select that failed leaves the record set closed: say why, so an unreachable database is not
// mistaken for a missing parent.
bool abfrageFehlgeschlagen(Agent& agent, ADOConn& conn) {
    if (conn.AdoRst.isOpen()) return false;
    agent.state.varConsoleDatenbankFehler = true;
    WriteLine("The database returned the following error:" + std::string(kCrLf) + std::string(kCrLf) +
              conn.FehlerText + std::string(kCrLf));
    return true;
}

// Returns false so that a check can print its message and fail in one statement. It leaves
// varConsoleDatenbankFehler alone, so fncKonsolenModus ends with kKonsoleAbgelehnt.
bool refuse(const std::string& zeile) {
    WriteLine(zeile + std::string(kCrLf));
    return false;
}

// The server refuses a value longer than its column; asking first keeps a refused account from
// being entered in part, and names the switch to shorten. The sizes are those of the User table
// the record set was read from; "" when every value fits.
std::string fncZuLangerWert(Agent& agent, platform::database::RecordSet& user) {
    // The full name is checked as well as its parts, because first and last name can each fit
    // their column while the two joined by a blank do not. The domain appears twice because it is
    // written to two columns. The first value that is too long decides the message.
    const auto& s = agent.state;
    const std::string name = s.varConsoleFirst + " " + s.varConsoleLast;
    const struct {
        const char* schalter;
        const char* spalte;
        const std::string& wert;
    } werte[] = {
        {"/domain", "DomainInExchange", s.varConsoleDomain}, {"/domain", "Domain", s.varConsoleDomain},
        {"/login", "KontoAnmeldeName", s.varConsoleLogin},   {"/first", "Vorname", s.varConsoleFirst},
        {"/last", "Nachname", s.varConsoleLast},             {"/first and /last", "BenutzerNameInAD", name},
        {"/first and /last", "AngezeigterName", name},       {"/mail", "externeEmail", s.varConsoleExternalMail},
    };
    for (const auto& w : werte) {
        // Only the column definitions are read here, so the record set must be open but needs no
        // row. A column it lacks, or one with a size of 0 or less, sets no limit.
        if (!user.hasColumn(w.spalte)) continue;
        const long groesse = user.field(w.spalte).definedSize();
        if (groesse > 0 && static_cast<long>(zeichen::Laenge(w.wert)) > groesse)
            return std::string(w.schalter) + " is too long for column '" + w.spalte + "' (" +
                   std::to_string(groesse) + " characters at most).";
    }
    return {};
}

}  // namespace

void fncKonsolenModus(Agent& agent) {
    const std::string hilfe = fncKonsolenHilfetext();
    // Cleared first because the check only ever sets this flag, and the exit code below depends on
    // it.
    agent.state.varConsoleDatenbankFehler = false;
    if (!fncKommandozeileAuswerten(agent)) {
        WriteLine(hilfe);
        throw EndProgram{agent.state.varConsoleDatenbankFehler ? kKonsoleDatenbankFehler : kKonsoleAbgelehnt};
    }
}

bool fncKommandozeileAuswerten(Agent& agent) {
    auto& s = agent.state;
    // Without all seven switches in order nothing is stored and no message of its own is written;
    // the caller's usage text is the answer.
    const auto werte = werteSchneiden(agent.commandLine);
    if (!werte) return false;

    s.varConsoleDomain = (*werte)[Domain];
    s.varConsoleLogin = (*werte)[Login];
    s.varConsoleFirst = (*werte)[First];
    s.varConsoleLast = (*werte)[Last];
    s.varConsoleUserType = (*werte)[UserType];
    // The type must match one of the three words exactly, including case. This check and the
    // domain check come before the first query, so a line refused here never reaches the database.
    const std::string& n = s.varConsoleUserType;
    if (n != "reseller" && n != "user" && n != "domainadmin")
        return refuse("Invalid user type, valid types are:user, reseller, domainadmin");
    if (!fncIstDnsName(s.varConsoleDomain))
        return refuse("Invalid domain '" + s.varConsoleDomain +
                      "', a domain is a DNS name (labels of letters, digits, '-' and '_' separated by dots).");

    s.varConsoleParentName = (*werte)[ParentName];
    s.varConsoleExternalMail = (*werte)[Mail];

    ADOConn& conn = *s.ADOConnUser;
    // The parent is looked up by its full name, which is bound as a parameter, so a quote in it
    // stays part of the value.
    AbfrageQuiet(agent, "select * from " + fncUser() + " where BenutzerNameInAD=?", conn, {s.varConsoleParentName});
    if (abfrageFehlgeschlagen(agent, conn)) return false;
    // Comes after the test for a failed select, since it needs the open record set, and before the
    // test for a row, so a value that is too long is reported even when the parent does not exist.
    if (const std::string zuLang = fncZuLangerWert(agent, conn.AdoRst); !zuLang.empty()) return refuse(zuLang);
    // A position of -1 means that the select found no row.
    if (conn.AdoRst.absolutePosition() == -1)
        return refuse("Parent name '" + s.varConsoleParentName + "' does not exist.");

    // This is a reference to the connection's record set, not a copy. What is needed of the parent
    // must be in the state before the count query below reuses the connection.
    auto& parent = conn.AdoRst;
    s.varConsoleParentID = parent.field("ID").text();
    s.varConsoleInstanceID = static_cast<int>(parent.field("ID").toInt());
    s.varConsoleParentUserType = parent.field("userTyp").text();
    s.varConsoleCreateInstances = static_cast<int>(parent.field("allowedDomain").toInt());
    WriteLine("Parent ID is '" + s.varConsoleParentID + "'." + std::string(kCrLf));
    // Trimmed and lowercased because the rules below compare with lowercase words; a stored
    // "WebAdmin " becomes "webadmin".
    s.varConsoleParentUserType = platform::text::lower(trimBlanks(s.varConsoleParentUserType));

    const std::string& t = s.varConsoleParentUserType;
    // A webadmin creates resellers, a reseller creates domainadmins, a domadmin creates users, and
    // a user creates nothing.
    if (t == "webadmin" && n != "reseller") return refuse("Parent is '" + t + "', can only create resellers.");
    if (t == "domadmin" && n != "user") return refuse("Parent is '" + t + "', can only create users.");
    if (t == "reseller" && n != "domainadmin") return refuse("Parent is '" + t + "', can only create domainadmin.");
    if (t == "user") return refuse("Parent is '" + t + "', can not create new instance.");

    // Only a reseller's accounts are counted, and -1 stands for no limit.
    if (s.varConsoleCreateInstances == -1 || t != "reseller") return true;
    AbfrageQuiet(agent, "select * from " + fncUser() + " where parentID=?", conn, {s.varConsoleParentID});
    if (abfrageFehlgeschlagen(agent, conn)) return false;
    // At the limit one more is still allowed: only a count above it refuses.
    const long anzahl = conn.AdoRst.recordCount();
    // With a limit of 3, three existing accounts still pass and four are refused. The test for
    // more than 0 lets a parent without accounts pass even if its limit is a negative number other
    // than -1.
    if (anzahl > 0 && anzahl > s.varConsoleCreateInstances)
        return refuse("'" + s.varConsoleParentName + "' cannot create more instances. Creation limit is '" +
                      std::to_string(s.varConsoleCreateInstances) + "'");
    return true;
}

std::string fncKonsolenBenutzerMarkieren(Agent& agent) {
    auto& s = agent.state;
    ADOConn& conn = *s.ADOConnUser;
    const std::string name = s.varConsoleFirst + " " + s.varConsoleLast;
    try {
        // The placeholders are filled by position, so the values must follow the order of the
        // conditions; domain and name are passed twice because each is compared with two columns.
        // Angelegt='True' restricts the match to accounts already created.
        AbfrageQuiet(agent,
                     "select * from " + fncUser() +
                         " where Domain=? and DomainInExchange=? and Vorname=? and Nachname=? and BenutzerNameInAD=?"
                         " and AngezeigterName=? and KontoAnmeldeName=? and Angelegt='True'",
                     conn,
                     {s.varConsoleDomain, s.varConsoleDomain, s.varConsoleFirst, s.varConsoleLast, name, name,
                      s.varConsoleLogin});
        // The select's own error says more than the closed record set would.
        if (!conn.AdoRst.isOpen() && !conn.FehlerText.empty()) return conn.FehlerText;
        auto& row = conn.AdoRst;
        // Not found also returns "". The caller tells it from a marked row by
        // varConsoleEingetragen, which stays false here.
        if (row.absolutePosition() == -1) return {};
        row.field("Strasse") = "K";
        row.updateBatch();
        // Set only after updateBatch has returned, so an update that throws does not count as
        // entered.
        agent.state.varConsoleEingetragen = true;
        WriteLine("Database edited." + std::string(kCrLf));
        return {};
    } catch (const platform::Error& e) {
        return e.description();
    } catch (const std::exception& e) {
        return e.what();
    }
}

std::string fncKonsolenBenutzerEintragen(Agent& agent) {
    auto& s = agent.state;
    ADOConn& conn = *s.ADOConnUser;
    try {
        // The select has no condition because its record set serves only to append a row: addNew
        // starts it, the assignments fill it and updateBatch sends it.
        AbfrageQuiet(agent, "select * from " + fncUser(), conn);
        auto& row = conn.AdoRst;
        row.addNew();
        const std::string name = s.varConsoleFirst + " " + s.varConsoleLast;
        row.field("Domain") = s.varConsoleDomain;
        row.field("DomainInExchange") = s.varConsoleDomain;
        row.field("KontoAnmeldeName") = s.varConsoleLogin;
        row.field("Vorname") = s.varConsoleFirst;
        row.field("Nachname") = s.varConsoleLast;
        row.field("BenutzerNameInAD") = name;
        row.field("AngezeigterName") = name;
        row.field("SharepointEnabled") = "False";
        row.field("Server") = s.BriskoServerIP;
        row.field("Strasse") = "K";
        // On the development directory the account stays outside the reseller hierarchy.
        const std::string& dev = agent.settings.developmentDirectoryName;
        // Without a configured development directory name the hierarchy columns are always
        // written.
        const bool hierarchie = dev.empty() || s.varDCDCDC != dev;
        if (hierarchie) {
            row.field("parentID") = s.varConsoleParentID;
            // The check above reads -1 in allowedDomain as no limit, so a new reseller starts
            // without one.
            row.field("allowedDomain") = -1;
            row.field("allowedAlias") = -1;
            row.field("allowedOpenDir") = -1;
            row.field("userTyp") = s.varConsoleUserType;
            row.field("externeEmail") = s.varConsoleExternalMail;
        }
        row.updateBatch();
        s.varConsoleEingetragen = true;
        // Only after the write: a refused row must not read as entered.
        if (hierarchie) WriteLine("Database updated." + std::string(kCrLf));
        return {};
    } catch (const std::exception& e) {
        const auto* fehler = dynamic_cast<const platform::Error*>(&e);
        // Kept in the state because the return value now comes from the marking, which gives ""
        // when no row is found; the run then still has the reason to print.
        s.varConsoleEintragFehler = fehler ? fehler->description() : e.what();
        return fncKonsolenBenutzerMarkieren(agent);
    }
}

void prcKonsolenBenutzerAnlegen(Agent& agent) {
    const std::string crlf(kCrLf);
    agent.window.setTimerEnabled(Timer::Timer1, false);
    agent.window.setTimerEnabled(Timer::Timer2, false);
    WriteLine(crlf + "Writing new user to the database..." + crlf + crlf);
    auto& s = agent.state;
    // Both fields are reset because the messages and the exit code below are derived from them.
    s.varConsoleEingetragen = false;
    s.varConsoleEintragFehler.clear();
    const std::string fehler = fncKonsolenBenutzerEintragen(agent);
    // An empty text covers three outcomes: row written, existing row marked, or neither. The flag
    // separates the last one from the others.
    if (fehler.empty()) {
        if (!s.varConsoleEingetragen)
            WriteLine("The new user could not be written to the database, and no created user of the same "
                      "name was found to mark. The database returned the following error:" + crlf + crlf +
                      s.varConsoleEintragFehler + crlf + crlf);
        WriteLine("Creating Exchange user..." + crlf + crlf);
        cmdStart_Click(agent);
    } else {
        WriteLine(crlf + "One or more entries may already exist in the database." + crlf + crlf +
                  "The database returned the following error:" + crlf + crlf + fehler + crlf);
    }
    WriteLine("Ready." + crlf + crlf);
    // The exit code reflects the database row alone; the result of the work cycle does not enter
    // into it.
    throw EndProgram{s.varConsoleEingetragen ? kKonsoleFertig : kKonsoleDatenbankFehler};
}

}  // namespace kwm
