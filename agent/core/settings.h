// The configuration store: each setting comes from Ravelin.ini in the program folder, else from
// the current user's registry (plain code), else from a prompt whose answer is stored there.
// In minor 2 (configuration editor) every setting is asked again; "/override" asks again for
// every setting the INI file does not hold.
#pragma once
#include <string>
#include <string_view>

#include "agent/core/agent.h"
#include "platform/registry/registry.h"

namespace kwm {

/// Reads every setting into the shared state (see the table in settings.cpp). Ends the program
/// (kwm::EndProgram) on a "quit" answer, with "/override" after asking, and in minor 2 on its
/// second call.
void IniDateiLesen(Agent& agent);

/// One setting from the INI file, the registry or the prompt. `iniPath` is in the agent's
/// notation ("<folder>\Ravelin.ini").
std::string fncKonfigurationswertLesen(Agent& agent, const std::string& section, const std::string& key,
                                       const std::string& iniPath, bool encode, bool extended);

/// The prompt for one key, or the value taken without asking (quotas, found organisation,
/// the directory's domain name).
std::string fncKonfigurationswertAbfragen(Agent& agent, const std::string& key, const std::string& currentValue);

/// Value "String" below HKEY_CURRENT_USER\subKey: its text when the value has type 0, else "".
std::string RegistryStringLesen(std::string_view subKey);
/// Creates the key when missing and stores the text as value "String" (Windows-1252, type 0).
void RegistryStringSchreiben(std::string_view subKey, std::string_view text);

/// Text of a type-0 value up to its first NUL; "" when missing, of another type or unreadable.
std::string RegistryWertLesen(platform::registry::Hive root, std::string_view subKey, std::string_view valueName);
/// Stores the text's Windows-1252 bytes (no NUL) with type 0; failures are not reported.
void RegistryWertSchreiben(platform::registry::Hive root, std::string_view subKey, std::string_view valueName,
                           std::string_view text);

}  // namespace kwm
