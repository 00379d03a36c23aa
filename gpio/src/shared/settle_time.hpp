#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace gpio {

// How long a PWM channel must stay enabled once its duty cycle is 0 before
// it may be disabled: one period, at most a second (a 1 Hz tone's). Some
// PWMs (the Pi 5's pwm-pio) take a new duty cycle only when a period ends
// and leave the line where it was when disabled mid-period.
inline std::chrono::nanoseconds settleTime(std::int64_t periodNs) {
    using std::chrono::nanoseconds;
    return std::clamp(nanoseconds(periodNs), nanoseconds(0), nanoseconds(std::chrono::seconds(1)));
}

}  // namespace gpio
