#include "agent/provisioning/postfach.h"

#include "agent/core/console.h"
#include "agent/core/root_dse.h"
#include "agent/provisioning/catchall.h"
#include "agent/provisioning/verzeichnis.h"
#include "agent/provisioning/weiterleitung.h"
#include "agent/provisioning/zeichen.h"
#include "platform/directory/directory.h"
#include "platform/exchange/mailbox.h"

namespace kwm {

namespace dir = platform::directory;
namespace ex = platform::exchange;

namespace {

// A proxy entry that is the login's address in the standard mail domain.
bool istStandardAdresse(const std::string& eintrag, const std::string& login, const std::string& standard) {
    const std::string ende = "@" + standard;
    return eintrag.size() >= ende.size() &&
           eintrag.compare(eintrag.size() - ende.size(), ende.size(), ende) == 0 && eintrag.size() >= 5 &&
           eintrag.compare(5, login.size(), login) == 0;
}

bool hatWert(dir::Object& objekt, const char* attribut) {
    try {
        objekt.Get(attribut);
        return true;
    } catch (const platform::Error& e) {
        if (e.number() == dir::E_ADS_PROPERTY_NOT_FOUND) return false;
        throw;
    }
}

}  // namespace

void prcPostfachEinrichten(Agent& agent, RowValues& row, AdressStatus& a) {
    auto& s = agent.state;
    const std::string R = readRootDseAttribute(agent, "defaultNamingContext");
    const std::string kontoPfad = "LDAP://CN=" + dir::EscapeDnValue(row.BenutzerNameInAD) +
                                  ",OU=" + dir::EscapeDnValue(row.Domain) + "," + R;
    dir::Object U = dir::GetObject(kontoPfad);
    row.Benutzer = U;
    a.zuruecksetzen();

    const std::string standard = s.varTopLevelDomainNameFuerStandardMail;
    const std::string& login = row.KontoAnmeldeName;
    ex::Person person;
    if (!s.Exchange2007) {
        const std::string K = "CN=Configuration," + R;
        std::string store = FindAnyMDB_Mit_IP(agent, K);
        if (store.empty()) store = FindAnyMDB_Ohne_IP(agent, K);

        ex::Mailbox M(U);
        M.CreateMailbox(store);
        M.protocolSettings({row.ProtokollOWA, row.ProtokollPOP3, row.ProtokollIMAP});
        M.EnableStoreDefaults(row.MailboxEnableStoreDefaults);
        M.StoreQuota(row.MailboxStoreQuota);
        M.OverQuotaLimit(row.MailboxOverQuotaLimit);
        M.HardLimit(row.MailboxHardLimit);
        U.SetInfo();

        if (row.EigeneEmail()) U.Put("mail", row.Email);
        M.AutoGenerateEmailAddresses(false);
        U.SetInfo();

        person.DataSourceOpen(kontoPfad);
        person.EmailAddresses(a.varProxyAdressen);
        fncInfo(agent, "DUMMY Mail:" + login + "@" + row.MailDomain, "");
        person.Email(login + "@" + standard);
        person.DataSourceSave();
    }

    if (!row.ErsteEmail.empty()) {
        fncEmailAdressenAufbauen(agent, a, s.Exchange2007 ? login : std::string());

        bool gefunden = false;
        for (int i = 1; i <= fncProxyAdressenObergrenze(a); ++i) {
            fncInfo(agent, "i=" + std::to_string(i) + "  " + a.varProxyAdressen[i], "");
            if (istStandardAdresse(a.varProxyAdressen[i], login, standard)) {
                gefunden = true;
                break;
            }
        }
        if (!gefunden) {
            fncInfo(agent, "New", "");
            a.varProxyAdressen.push_back("smtp:" + login + "@" + standard);
        }
        if (!s.Exchange2007) {
            person.EmailAddresses(a.varProxyAdressen);
            person.DataSourceSave();
        }
        fncInfo(agent, "Emailadressen aus der Email Datenbank für diesen Benutzer gesetzt.", "");

        if (a.varCatchAll) {
            if (fncCatchAllEinrichten(agent, row.Domain))
                fncInfo(agent, "Catchall eingerichtet. OK", "");
            else
                fncInfo(agent, "Catchall NICHT eingerichtet. Fehlgeschlagen", "");
        }

        const std::string O =
            fncWeiterleitungsKontaktName(zeichen::Left(row.BenutzerNameInAD, 20), s.varWeitergeleitetNach);
        prcBenutzerLoeschen(agent, O, row.Domain);
        if (a.varWeiterleitungAn.empty()) {
            // The contact is gone; a forwarding left on the account would point at nothing.
            // Only values that are there are cleared: an account that never forwarded is not
            // written to, whatever the directory's schema holds.
            for (const char* attribut : {"altRecipient", "deliverAndRedirect"}) {
                if (hatWert(U, attribut)) U.PutEx(dir::ADS_PROPERTY_CLEAR, attribut, {});
            }
            U.SetInfo();
        } else {
            fncWeiterleitungsKontaktAnlegen(agent, a, row.Domain, a.varWeiterleitungZiel,
                                            zeichen::Left(row.BenutzerNameInAD, 20));
            fncInfo(agent, "Weiterleitung eingerichtet. OK", "");
            U = dir::GetObject(kontoPfad);
            row.Benutzer = U;
            U.Put("altRecipient", "CN=" + dir::EscapeDnValue(a.varWeiterleitungKontakt) +
                                      ",OU=" + dir::EscapeDnValue(row.Domain) + "," + R);
            U.Put("deliverAndRedirect", a.varWeiterleitungUndEmpfaenger);
            U.SetInfo();
        }
    } else {
        fncInfo(agent, "Keine Emailadressen aus der Email Datenbank für diesen Benutzer gesetzt.", "");
    }

    fncInfo(agent,
            "Exchange Mailbox für den Benutzer '" + row.Vorname + " " + row.Nachname + "' angelegt. OK", "");
}

}  // namespace kwm
