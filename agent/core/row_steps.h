// The steps of the row processing that live in the subsystems above the core. The builds plug
// them in (agent/app/wiring); a step that is not plugged in is skipped, and a set-up that is not
// plugged in counts as failed.
#pragma once
#include <functional>
#include <string>

namespace kwm {

class Agent;

struct RowSteps {
    /// Mandatory-field check of the current User row.
    std::function<bool(Agent&)> fncPflichtfelderPruefen;
    /// Completion of the row's address and folder rows.
    std::function<void(Agent&)> prcEmailUndOrdnerEintraegePruefen;
    /// Set-up of domain, account, mailbox, addresses and folders of the current row.
    std::function<bool(Agent&)> BenutzerUndDomaeneEinrichten;
    /// Makes a domain an accepted domain (2007 path).
    std::function<void(Agent&, const std::string& domain)> acceptedDomain;
    /// Brings the recipient policies up to date (2003 path).
    std::function<void(Agent&)> recipientPolicies;
    /// Deletes the account of a row marked for deletion.
    std::function<bool(Agent&, const std::string& benutzername, const std::string& domain)> prcBenutzerLoeschen;
};

}  // namespace kwm
