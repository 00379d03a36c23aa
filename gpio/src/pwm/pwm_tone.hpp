#pragma once

#include <filesystem>
#include <string>

#include "pwm/pwm_channel.hpp"
#include "shared/reported_once.hpp"
#include "tone/tone.hpp"

namespace gpio {

// A tone timed by the kernel: a PWM chip that drives the pin's line (the
// pwm-gpio driver's hrtimer, or the Pi 5's RP1 PIO), so no thread of this
// process wakes for an edge. Silenced whenever the process ends.
class PwmTone : public Tone {
public:
    // Channel 0 of the chip, silent. Throws Error when it or its watcher
    // cannot be had. Every failure it says ends with wayOut, the caller's
    // other way to play the tone (empty where there is none).
    PwmTone(const std::filesystem::path& chip, const std::string& wayOut);

private:
    // Each distinct failure is said once, a failed silencing apart from the
    // rest; the tone keeps the last setting that it took.
    void play(int hz) override;

    std::string wayOut_;
    PwmChannel channel_;
    ReportedOnce said_;
};

}  // namespace gpio
