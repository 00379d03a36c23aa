/*
 * Plans the sysfs writes that move a PWM channel from a known state to a square wave, silence or a
 * stop, without touching any file. toneSteps builds on squareWaveSteps, and stopSteps on
 * toneSteps; applied folds the same writes into the state, so a caller can track what the channel
 * holds after each one.
 */
#include "pwm/pwm_steps.hpp"

#include <algorithm>

namespace gpio {

std::int64_t periodNsOf(int hz) {
    constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
    // Adding hz/2 rounds to the nearest: 440 Hz gives (1000000000 + 220) / 440 = 2272727 ns. hz
    // must be positive; toneSteps only calls it then.
    return (kNanosPerSecond + hz / 2) / hz;
}

std::vector<PwmWrite> squareWaveSteps(const PwmState& now, std::int64_t periodNs) {
    const std::int64_t dutyNs = periodNs / 2;
    const PwmWrite period{PwmAttribute::Period, periodNs};
    const PwmWrite duty{PwmAttribute::DutyCycle, dutyNs};
    std::vector<PwmWrite> steps;
    // From 2272727 ns to 1000000 ns, the duty first drops from 1136363 to 500000, then the period
    // follows, so the duty never exceeds the period; a longer period is written before its duty.
    if (periodNs < now.periodNs) {
        if (now.dutyNs != dutyNs) steps.push_back(duty);
        steps.push_back(period);
    } else {
        if (now.periodNs != periodNs) steps.push_back(period);
        if (now.dutyNs != dutyNs) steps.push_back(duty);
    }
    return steps;
}

std::vector<PwmWrite> toneSteps(const PwmState& now, int hz) {
    if (hz <= 0) {
        // A channel that is disabled or already at duty 0 needs no write.
        if (!now.enabled || now.dutyNs == 0) return {};
        return {{PwmAttribute::DutyCycle, 0}};
    }
    std::vector<PwmWrite> steps = squareWaveSteps(now, periodNsOf(hz));
    // Enable comes last, once period and duty already form a valid wave.
    if (!now.enabled) steps.push_back({PwmAttribute::Enable, 1});
    return steps;
}

std::vector<PwmWrite> stopSteps(const PwmState& now) {
    if (!now.enabled) return {};
    std::vector<PwmWrite> steps = toneSteps(now, 0);
    steps.push_back({PwmAttribute::Enable, 0});
    return steps;
}

PwmState applied(PwmState state, const std::vector<PwmWrite>& writes) {
    for (const PwmWrite& w : writes) {
        switch (w.attribute) {
        case PwmAttribute::Period:
            state.periodNs = w.value;
            break;
        case PwmAttribute::DutyCycle:
            state.dutyNs = w.value;
            break;
        case PwmAttribute::Enable:
            state.enabled = w.value != 0;
            break;
        }
    }
    return state;
}

}  // namespace gpio
