// Stores one agent setting in the current user's registry as an answered prompt would
// ("Software\Ravelin\<key>", plain code), so scripts can prepare a machine without dialogs.
// usage: ravelin-setting KEY VALUE
#include <cstdio>
#include <string>

#include "agent/core/password_encoding.h"
#include "agent/core/settings.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: ravelin-setting KEY VALUE\n");
        return 2;
    }
    const std::string key = std::string("Software\\Ravelin\\") + argv[1];
    kwm::RegistryStringSchreiben(key, kwm::WrapCrypt(argv[2], "c", false));
    return kwm::RegistryStringLesen(key).empty() && *argv[2] ? 1 : 0;
}
