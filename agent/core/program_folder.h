// The program folder: where the executable lies, or KWM_PROGRAM_DIR when that is set.
#pragma once
#include <string>

namespace kwm {

/// The program folder without a trailing separator.
std::string programFolder();

}  // namespace kwm
