// One database connection of the agent with the record set of its last statement.
#pragma once
#include <exception>
#include <memory>
#include <string>

#include "platform/database/database.h"

namespace kwm {

class Window;

/// Values bound in order to the '?' marks of a statement.
using SqlParams = platform::database::Params;

class ADOConn {
public:
    /// The connection; empty until the first Connect.
    std::shared_ptr<platform::database::Connection> AdoCon;
    /// The record set of the last statement (closed when it failed or returned no rows).
    platform::database::RecordSet AdoRst;
    /// Description of the last failed GetData; a later success leaves it as it is.
    std::string FehlerText;
    /// The error of the last failed GetData (null when none failed since it was last cleared), for
    /// callers that must not go on as if the statement had found nothing.
    std::exception_ptr Fehler;

    /// Description of the last failed Connect.
    std::string VerbindungsFehlerText;

    /// Opens a fresh connection (the old one is released first); false on any error. The window,
    /// when given, processes its pending messages once before the connection opens.
    bool Connect(const std::string& connectionString, Window* window = nullptr);

    /// Runs one statement into AdoRst; false with FehlerText set when it fails. A first failure
    /// that begins with "Lost connection" is run once more. After a Connect that failed, the
    /// connection is opened first (its failure is the statement's). All callers pass writeBack true: every
    /// record set can be changed and written back.
    bool GetData(const std::string& sql, bool writeBack, const SqlParams& params = {});

private:
    std::string failedConnection_;  // the connection string of a Connect that failed
};

}  // namespace kwm
