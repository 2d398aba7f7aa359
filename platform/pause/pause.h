// The one place where the program's fixed pauses sleep. KWM_PAUSE_SCALE (a factor, read once)
// shortens them in tests; unset means the real pauses.
#pragma once
#include <chrono>

namespace platform {

/// Sleeps for `ms` milliseconds times the pause scale.
void pause(std::chrono::milliseconds ms);
inline void pauseSeconds(double seconds) {
    pause(std::chrono::milliseconds(static_cast<long long>(seconds * 1000.0)));
}
/// The scale in force (1.0 unless KWM_PAUSE_SCALE says otherwise).
double pauseScale();

}  // namespace platform
