#include "agent/provisioning/ordner.h"

#include "agent/core/console.h"
#include "agent/core/server_failure.h"
#include "agent/organisation/oeffentliche_ordner.h"
#include "agent/organisation/ordnerrechte.h"
#include "agent/provisioning/exchange2007.h"
#include "platform/database/database.h"
#include "platform/error/error.h"

namespace kwm {

void prcOeffentlicheOrdnerEinrichten(Agent& agent, ADOConn& conn, const RowValues& row) {
    if (agent.minor() == 4) WriteLine("Creating Exchange Public Folders...\r\n\r\n");
    if (agent.state.Exchange2007) {
        prcOeffentlichenOrdnerErstellen2007(agent, row.Domain, row.KontoAnmeldeName);
        return;
    }

    auto& folders = agent.state.ADOConnOeffentlicheOrdner->AdoRst;
    bool allGranted = true;
    if (!folders.isOpen() || folders.absolutePosition() == -1) {
        fncInfo(agent, "Keine \u00f6ffentlichen Ordner aus der OeffentlicheOrdner Datenbank f\u00fcr diesen Benutzer gesetzt.",
                "");
    } else {
        for (folders.moveFirst(); !folders.eof(); folders.moveNext()) {
            try {
                fncInfo(agent, "", "");
                fncInfo(agent, "", "");
                const std::string ordner = folders.field("ordner").text();
                const bool created = fncOeffentlichenOrdnerErstellen(agent, ordner, "");
                fncInfo(agent,
                        created ? "\u00d6ffentlicher Hauptordner '" + ordner + "' wurde angelegt. OK"
                                : "\u00d6ffentlicher Hauptordner '" + ordner +
                                      "' wurde nicht angelegt. Ggf. war Ordner bereits vorhanden.",
                        "");
                fncInfo(agent, "Starting ACL Folger Permission...", "");
                std::string login = row.KontoAnmeldeName;
                std::int32_t rights = 0;
                SetFolderACL(agent, ordner, login, rights, row.AngezeigterName);
                fncInfo(agent, "...complete.", "");
            } catch (const platform::Error& e) {
                // No current record: straight to the end test of the loop.
                if (e.number() == platform::database::errors::kNoCurrentRecord) continue;
                fncInfo(agent, "Return to BenutzerUndDom\u00e4neEinrichten " + e.description(), "");
                allGranted = false;
            }
        }
        fncInfo(agent, "\u00d6ffentliche Ordner aus der OeffentlicheOrdner Datenbank f\u00fcr diesen Benutzer gesetzt.",
                "");
    }

    if (agent.minor() == 1) {
        raiseRecordedServerFailure(agent);  // a folder skipped while the database was away is not done
        // A folder whose rights failed is not done either: the row waits for the next cycle.
        if (!allGranted) {
            fncInfo(agent, "Datensatz-ID: " + conn.AdoRst.field("ID").text() +
                               " OrdnerRechteAngelegt bleibt leer: nicht alle Ordnerrechte gesetzt. Fehlgeschlagen",
                    "");
            return;
        }
        conn.AdoRst.field("OrdnerRechteAngelegt") = "True";
        conn.AdoRst.updateBatch();
    }
}

}  // namespace kwm
