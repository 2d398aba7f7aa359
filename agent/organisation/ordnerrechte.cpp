/*
 * Grants one account rights on a top-level public folder through a MAPI session. SetFolderACL
 * drives the work: it opens the session, logs on, looks up the folder below the public root,
 * clears the default and anonymous entries and then walks the address list until an address
 * matches the account. The session, the access list and the address list live in one static Modul,
 * so the logon functions and prcBenutzerRechtSetzen need SetFolderACL to have filled it first.
 * Positions in address and access lists count from 1.
 */
#include "agent/organisation/ordnerrechte.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>

#include "agent/core/console.h"
#include "agent/organisation/oeffentliche_ordner.h"
#include "platform/pause/pause.h"

namespace kwm {
namespace mapi = platform::mapi;

namespace {

// The module's variables, kept between the calls of one run.
struct Modul {
    std::unique_ptr<mapi::Session> oSession;
    std::optional<mapi::ACLObject> oACLObjekt;
    std::optional<mapi::AddressList> oAdressliste;
    // Position of the access entry found last, counted from 1; -1 means no match.
    std::int16_t intACEIndex = -1;
    // Address entry looked at last. It is raised before each look, so the reset value 0 makes the
    // walk start at entry 1.
    std::int16_t intEintragNummer = 0;
};
Modul& modul() {
    static Modul m;
    return m;
}

// The first n characters of UTF-8 text.
std::string ersteZeichen(const std::string& s, size_t n) {
    size_t i = 0, zeichen = 0;
    while (i < s.size() && zeichen < n) {
        // Steps over a lead byte and then its continuation bytes (10xxxxxx), so the cut never
        // splits a character. "Jörg" with n = 2 stops at i = 3, after both bytes of the "ö".
        ++i;
        while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
        ++zeichen;
    }
    return s.substr(0, i);
}

// Modul is static, so no destructor runs when a call ends and the logoff has to be made here.
// Without a session the logoff is skipped, which makes a second call harmless.
void freigeben(Modul& m) {
    m.oAdressliste.reset();
    m.oACLObjekt.reset();
    if (m.oSession) m.oSession->Logoff();
    m.oSession.reset();
}

}  // namespace

bool fncAdresseGehoertZuBenutzer(const std::string& Adresse, const std::string& Benutzer) {
    std::string a = Adresse;
    for (;;) {
        const auto pos = a.find("/cn=");
        if (pos == std::string::npos) return false;
        // The whole rest is compared, not just the next part. For "/o=X/cn=Recipients/cn=hans" the
        // first rest is "Recipients/cn=hans", the second "hans"; "han" matches neither.
        std::string rest = a.substr(pos + 4);
        if (rest == Benutzer) return true;
        a = std::move(rest);
    }
}

std::string fncLetzterCNTeil(const std::string& Adresse) {
    std::string a = Adresse;
    for (auto pos = a.find("/cn="); pos != std::string::npos; pos = a.find("/cn=")) a = a.substr(pos + 4);
    return a;
}

std::string fncACEName(const std::string& ID, const mapi::Session& oSession) {
    // Both IDs give the same name, so one comparison with "Default" catches both entries, and
    // neither needs an address lookup.
    if (ID == mapi::ID_ACL_DEFAULT || ID == mapi::ID_ACL_ANONYMOUS) return "Default";
    return fncLetzterCNTeil(oSession.GetAddressEntry(ID).Address);
}

bool fncMAPIAnmeldungFehlgeschlagen(Agent& agent) {
    auto& st = agent.state;
    try {
        mapi::Session& session = *modul().oSession;
        // An unset provider address never selects the stored profile, even if the server address
        // is empty too. The other branch names server and administrator in the last argument,
        // separated by a line feed.
        if (!agent.settings.providerServerAddress.empty() &&
            st.BriskoServerIP == agent.settings.providerServerAddress) {
            session.Logon("MS Exchange-Einstellungen3", st.BriskoAdministratorPasswort, true, false);
        } else {
            fncInfo(agent, "Logging in using " + st.BriskoAdministratorName + " on " + st.BriskoServerIP, "");
            session.Logon("MS Exchange Settings", st.BriskoAdministratorPasswort, true, false, 0, false,
                          st.BriskoServerIP + "\n" + st.BriskoAdministratorName);
            fncInfo(agent, "Logged in.", "");
        }
        return false;
    } catch (const std::exception&) {
        return true;
    }
}

bool fncMAPIAnmelden(Agent& agent) {
    try {
        platform::pause(std::chrono::milliseconds(agent.state.varSleepVeryLong));
        return !fncMAPIAnmeldungFehlgeschlagen(agent);
    } catch (const std::exception&) {
        return false;
    }
}

void prcBenutzerRechtSetzen(Agent& agent, std::int16_t n, std::int32_t Rechte, const std::string& Benutzer) {
    Modul& m = modul();
    // Case matters here: "/O=..." ends the call before anything is added, "/o=..." goes on.
    if (Benutzer.rfind("/O=", 0) == 0) return;
    const mapi::AddressEntry& eintrag = m.oAdressliste->Item(n);
    mapi::ACE oACE;
    oACE.ID = eintrag.ID;
    if (Rechte == 0) Rechte = mapi::frightsVisible;
    oACE.Rights = Rechte;
    // False for a caller's 0, which has just become frightsVisible, and true for a wider mask such
    // as 1251.
    oACE.FolderVisible = Rechte != mapi::frightsVisible;

    mapi::ACECollection& oACEs = m.oACLObjekt->ACEs();
    // Remembers which statement failed. After a failed Update only Update is repeated; a second
    // Add would put the account in twice.
    bool hinzugefuegt = false;
    for (;;) {
        try {
            if (!hinzugefuegt) {
                oACEs.Add(oACE);
                hinzugefuegt = true;
            }
            m.oACLObjekt->Update();
            return;
        } catch (const std::exception&) {
            // The account has an entry already: drop the old entry of that account and repeat the
            // statement that failed. Each round removes one entry, so this ends.
            m.intACEIndex = -1;
            for (long i = 1; i <= oACEs.Count(); ++i) {
                if (fncACEName(oACEs.Item(i).ID, *m.oSession) == Benutzer) {
                    m.intACEIndex = static_cast<std::int16_t>(i);
                    break;
                }
            }
            // With no entry left to drop, another round would fail in the same way and the loop
            // would not end.
            if (m.intACEIndex == -1) {
                fncInfo(agent, "BENUTZER IN RECHTEN FÜR ORDNER NICHT MEHR GEFUNDEN", "");
                return;
            }
            // The store refused the update and the account's only entry is the one just added:
            // dropping it would save the list without the account's rights and call that done.
            if (hinzugefuegt && m.intACEIndex == oACEs.Count()) throw;
            // Example: old entry at 3, new one added at 7. The search finds 3 first, deletes it,
            // and Update runs again with the new entry now at 6. If that fails too, the match is
            // the last entry and the error goes to the caller.
            oACEs.Delete(m.intACEIndex);
        }
    }
}

namespace {

// The root of the public folders: the folder of the first information store that has one.
mapi::Folder oeffentlicheOrdnerWurzel(Agent& agent, Modul& m) {
    const auto stores = m.oSession->InfoStores();
    fncInfo(agent, "Infostores set.", "");
    for (const auto& store : stores) {
        fncInfo(agent, "Infostore...", "");
        std::string id;
        try {
            // Reading the property throws for a store without public folders, and the loop moves
            // on. Only this read is guarded: an error from GetFolder below reaches the caller.
            id = store.Fields(mapi::CdoPR_IPM_PUBLIC_FOLDERS_ENTRYID);
        } catch (const std::exception&) {
            continue;
        }
        fncInfo(agent, "Setting Infostore folder.", "");
        mapi::Folder wurzel = m.oSession->GetFolder(id, store.ID);
        fncInfo(agent, "Folder set.", "");
        return wurzel;
    }
    throw platform::Error(mapi::MAPI_E_NOT_FOUND,
                          "[Collaboration Data Objects - [MAPI_E_NOT_FOUND(8004010F)]]",
                          "Collaboration Data Objects");
}

// The address list of every account: by the installation's language, or fixed on a demonstration
// installation.
std::string adresslistenName(Agent& agent) {
    const std::string lokal = lokaleAdresse(agent);
    fncInfo(agent, "running under: " + lokal, "");

    const auto& demos = agent.settings.aclDemoAddresses;
    // Must come before the search through the whole list, which also contains the first address
    // and would answer with the English name.
    if (!demos.empty() && lokal == demos.front()) {
        fncInfo(agent,
                "Internal override for " + lokal + " on real connection found. This is a demo install.", "");
        return "Alle Benutzer";
    }
    if (std::find(demos.begin(), demos.end(), lokal) != demos.end() && !lokal.empty()) {
        fncInfo(agent, "Internal override for " + lokal + " found. This is a demo install.", "");
        return "All Users";
    }
    return agent.state.varExchangeInstallationIstDeutsch ? "Alle Benutzer" : "All Users";
}

// Takes every right from the default and the anonymous entry of the folder's access list.
void standardEintraegenRechteNehmen(Modul& m) {
    mapi::ACECollection& oACEs = m.oACLObjekt->ACEs();
    for (long i = 1; i <= oACEs.Count(); ++i) {
        if (fncACEName(oACEs.Item(i).ID, *m.oSession) == "Default") {
            // The entries stay in the list with an empty mask. Each change is saved at once, so an
            // error at a later entry leaves the earlier ones already changed.
            oACEs.Item(i).Rights = 0;
            m.oACLObjekt->Update();
        }
    }
}

void aufAdressbuecherWarten(Agent& agent) {
    agent.window.processEvents();
    agent.window.scrollConsoleToEnd();
    fncInfo(agent, "1 minute break for Exchange to update it's address books...", "");
    agent.window.processEvents();
    // The thread sleeps one second, and only for minor 4; the event calls let the window draw the
    // new line first.
    if (agent.minor() == 4) {
        agent.window.processEvents();
        platform::pause(std::chrono::milliseconds(1000));
    }
}

// Walks the address list to the account's entry and grants it the rights there.
void benutzerRechtVergeben(Agent& agent, Modul& m, const std::string& Benutzer, std::int32_t Rechte) {
    const std::size_t eintraege = m.oAdressliste->AddressEntries.size();
    for (std::size_t k = 0; k < eintraege; ++k) {
        // The counter has 16 bits. Entry 32767 is still examined; going on to the next raises
        // error 6 instead of wrapping to a negative position.
        if (m.intEintragNummer == INT16_MAX) throw platform::Error(6, "Overflow");
        ++m.intEintragNummer;
        WriteLine("Searching user " + std::to_string(m.intEintragNummer) + "\r\n");
        fncInfo(agent, "Searching user " + Benutzer + " " + std::to_string(m.intEintragNummer), "");
        if (fncAdresseGehoertZuBenutzer(m.oAdressliste->Item(m.intEintragNummer).Address, Benutzer)) {
            prcBenutzerRechtSetzen(agent, m.intEintragNummer, Rechte, Benutzer);
            if (agent.minor() == 4) WriteLine("Set permission on public folder for this user only.\r\n");
            if (agent.minor() == 1) fncInfo(agent, "Set permission on public folder for this user only.", "");
            break;
        }
    }
}

}  // namespace

void SetFolderACL(Agent& agent, const std::string& Ordnername, std::string& Benutzer, std::int32_t& Rechte,
                  const std::string& /*unbenutzt*/) {
    Modul& m = modul();
    // Modul outlives the call, so values from an earlier folder must be cleared before the walk
    // uses them.
    m.intACEIndex = -1;
    m.intEintragNummer = 0;
    m.oSession = std::make_unique<mapi::Session>(mapi::Settings{agent.settings.webStorePort});
    // Both parameters are adjusted before the logon, so the caller gets the changed values back
    // even when the logon fails.
    if (Rechte == 0) Rechte = kStandardOrdnerRechte;
    Benutzer = ersteZeichen(Benutzer, 20);
    fncInfo(agent, "Session log on.", "");
    if (!fncMAPIAnmelden(agent)) return;

    try {
        fncInfo(agent, "Session logged on.", "");
        m.oACLObjekt.emplace();
        fncInfo(agent, "MSExchange object created.", "");
        const mapi::Folder wurzel = oeffentlicheOrdnerWurzel(agent, m);

        std::optional<mapi::Folder> ordner;
        // The inner try keeps a missing folder apart from other errors: it ends the call here,
        // while the outer handler passes the rest on.
        try {
            ordner = wurzel.FoldersItem(Ordnername);
            fncInfo(agent, "Folder set to " + Ordnername, "");
        } catch (const std::exception&) {
            freigeben(m);  // the folder is not there: end quietly
            return;
        }
        // Ties the access list to the folder; the ACEs and Update calls in the helpers work on
        // what is set here.
        m.oACLObjekt->CDOItem(*ordner);

        m.oAdressliste = m.oSession->AddressLists(adresslistenName(agent));
        if (agent.minor() == 4) WriteLine("Adressbookname:" + m.oAdressliste->Name + "\r\n");
        if (agent.minor() == 1) fncInfo(agent, "Adressbookname:" + m.oAdressliste->Name, "");

        agent.window.processEvents();
        // Runs before the account is searched, so the default and anonymous rights are gone even
        // if no address matches.
        standardEintraegenRechteNehmen(m);
        aufAdressbuecherWarten(agent);
        benutzerRechtVergeben(agent, m, Benutzer, Rechte);
        freigeben(m);
    } catch (...) {
        freigeben(m);
        throw;
    }
}

}  // namespace kwm
