#include "platform/pause/pause.h"

#include <cstdlib>
#include <string>
#include <thread>

namespace platform {

double pauseScale() {
    static const double scale = [] {
        const char* v = std::getenv("KWM_PAUSE_SCALE");
        if (!v || !*v) return 1.0;
        try {
            const double d = std::stod(v);
            return d >= 0 ? d : 1.0;
        } catch (...) {
            return 1.0;
        }
    }();
    return scale;
}

void pause(std::chrono::milliseconds ms) {
    const auto scaled = std::chrono::duration<double, std::milli>(ms.count() * pauseScale());
    if (scaled.count() > 0) std::this_thread::sleep_for(scaled);
}

}  // namespace platform
