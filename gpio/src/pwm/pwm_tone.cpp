#include "pwm/pwm_tone.hpp"

#include <string>

#include "shared/error.hpp"

namespace gpio {

PwmTone::PwmTone(const std::filesystem::path& chip, const std::string& wayOut) try
    : wayOut_(wayOut), channel_(chip) {
} catch (const Error& e) {
    throw e.orElse(wayOut);  // wayOut_ is gone here, the parameter is not
}

void PwmTone::play(int hz) {
    // The channel writes nothing for the frequency it already plays.
    try {
        channel_.play(hz);
    } catch (const Error& e) {
        if (hz != 0) {
            said_.say(e.orElse(wayOut_));
        } else {
            said_.say(Error("cannot silence the PWM, the last note sounds on", e.what(), 0, ""));
        }
    }
}

}  // namespace gpio
