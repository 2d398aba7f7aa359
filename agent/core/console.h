// The console reporter: one time-stamped console line (and log line while logging is on).
#pragma once
#include <string>

namespace kwm {

class Agent;

/// Appends `status` to the open console line, then opens a new line with the time text and `text`.
void fncInfo(Agent& agent, const std::string& text, const std::string& status);

}  // namespace kwm
