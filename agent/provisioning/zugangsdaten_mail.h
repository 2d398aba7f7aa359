// The access-data mail to a new account's outside address, through the external mailer program.
#pragma once
#include <string>

#include "agent/core/agent.h"

namespace kwm {

/// Starts the mailer (InstallationSettings::mailerProgram; empty sends nothing) with the
/// arguments "email" and Adresse, unchanged, and gives it the message (Text, login and password,
/// "#-#" for a line break) on its standard input, in Windows-1252. Not waited for; every failure
/// is ignored. Nothing is sent when Adresse or Text is empty after trimming blanks.
void prcZugangsdatenMailSenden(Agent& agent, const std::string& Adresse, const std::string& Text,
                               const std::string& Passwort, const std::string& Login);

/// The message as the mailer gets it (UTF-8).
std::string zugangsdatenNachricht(const std::string& Text, const std::string& Passwort,
                                  const std::string& Login);

}  // namespace kwm
