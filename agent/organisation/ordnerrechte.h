// Rights of one account on one top-level public folder, through a MAPI session and the folder's
// access list (module modListACLFolderPermission). The session lives for one SetFolderACL call.
#pragma once
#include <cstdint>
#include <string>

#include "agent/core/agent.h"
#include "platform/mapi/mapi.h"

namespace kwm {

/// Rights granted when the caller passes 0: read any, create items, edit any, delete any, create
/// subfolders, folder visible.
inline constexpr std::int32_t kStandardOrdnerRechte = 1251;

/// Grants `Benutzer` (cut to its first 20 characters, written back) the rights `Rechte` (0 becomes
/// 1251, written back) on the top-level folder `Ordnername`, after taking every right from the
/// default and the anonymous entry. A failed logon or a folder that is not found ends the call
/// quietly; a missing public store, address list or entry passes to the caller as
/// platform::Error (the session is logged off first).
void SetFolderACL(Agent& agent, const std::string& Ordnername, std::string& Benutzer, std::int32_t& Rechte,
                  const std::string& unbenutzt);

/// Waits varSleepVeryLong ms, then logs on; True when logged on.
bool fncMAPIAnmelden(Agent& agent);
/// True when the logon failed. The password never reaches the console.
bool fncMAPIAnmeldungFehlgeschlagen(Agent& agent);
/// Adds an entry with `Rechte` for address entry number `n` of the address list, replacing the
/// account's existing entry.
void prcBenutzerRechtSetzen(Agent& agent, std::int16_t n, std::int32_t Rechte, const std::string& Benutzer);
/// True when the address ends with "/cn=" + Benutzer (exact case).
bool fncAdresseGehoertZuBenutzer(const std::string& Adresse, const std::string& Benutzer);
/// The text after the last "/cn=" (exact case); the whole address when it has none.
std::string fncLetzterCNTeil(const std::string& Adresse);
/// "Default" for the default and the anonymous entry, else the last "/cn=" part of the address of
/// the entry with that ID.
std::string fncACEName(const std::string& ID, const platform::mapi::Session& oSession);

}  // namespace kwm
