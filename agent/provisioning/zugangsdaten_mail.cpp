#include "agent/provisioning/zugangsdaten_mail.h"

#include "agent/core/program_folder.h"
#include "platform/process/process.h"
#include "platform/text/cp1252.h"

namespace kwm {
namespace {

bool leerNachTrimmen(const std::string& s) {
    return s.find_first_not_of(' ') == std::string::npos;
}

}  // namespace

std::string zugangsdatenNachricht(const std::string& Text, const std::string& Passwort,
                                  const std::string& Login) {
    return Text + "#-##-#" + "Login:#-#" + Login + "#-##-#Passwort:#-#" + Passwort;
}

void prcZugangsdatenMailSenden(Agent& agent, const std::string& Adresse, const std::string& Text,
                               const std::string& Passwort, const std::string& Login) {
    if (leerNachTrimmen(Adresse) || leerNachTrimmen(Text)) return;
    try {
        const std::string& mailer = agent.settings.mailerProgram;
        if (mailer.empty()) return;
        platform::process::StartOptions o;
        // The message holds the password: a pipe, never the command line or a file.
        o.standardInput = platform::text::utf8ToCp1252(zugangsdatenNachricht(Text, Passwort, Login));
        platform::process::start({toFsPath(mailer).string(), "email", Adresse}, o);
    } catch (const std::exception&) {
    }
}

}  // namespace kwm
