// The program's command line after its name, as the one text the agent reads.
#pragma once
#include <string>

namespace kwm::app {

inline std::string commandLineText(int argc, char** argv) {
    std::string text;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) text += ' ';
        text += argv[i];
    }
    return text;
}

}  // namespace kwm::app
