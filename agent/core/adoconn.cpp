#include "agent/core/adoconn.h"

#include "agent/core/window.h"

namespace kwm {

bool ADOConn::Connect(const std::string& connectionString, Window* window) {
    try {
        AdoCon.reset();
        AdoRst = platform::database::RecordSet();
        AdoCon = std::make_shared<platform::database::Connection>();
        if (window != nullptr) window->processEvents();
        failedConnection_.clear();
        AdoCon->open(connectionString);
        return true;
    } catch (const std::exception& e) {
        VerbindungsFehlerText = e.what();  // a platform::Error's what() is its description
        failedConnection_ = connectionString;
        return false;
    }
}

bool ADOConn::GetData(const std::string& sql, bool /*writeBack*/, const SqlParams& params) {
    for (int attempt = 0;; ++attempt) {
        try {
            AdoRst = platform::database::RecordSet();
            if (!AdoCon) AdoCon = std::make_shared<platform::database::Connection>();
            // A server that was away at Connect may be back; if not, it is a connection failure,
            // not a closed object.
            if (!failedConnection_.empty() && !AdoCon->isOpen()) {
                AdoCon->open(failedConnection_);
                failedConnection_.clear();
            }
            AdoRst = AdoCon->execute(sql, params);
            return true;
        } catch (const platform::Error& e) {
            // The server closed an idle connection: the layer reopens it for the second run.
            if (attempt == 0 && e.description().compare(0, 15, "Lost connection") == 0) continue;
            FehlerText = e.description();
            Fehler = std::current_exception();
            return false;
        } catch (const std::exception& e) {
            FehlerText = e.what();
            Fehler = std::current_exception();
            return false;
        }
    }
}

}  // namespace kwm
