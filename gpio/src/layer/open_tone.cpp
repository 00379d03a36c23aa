/*
 * Turns GPIO_TONE's value into a timing and builds the tone for one pin. openTone first asks the
 * backend for an output line; when the line is busy and a kernel PWM chip is wired to it, the tone
 * plays through that PWM unless thread timing was asked for. Otherwise the line is wrapped in a
 * tracing pin when a trace is set, then in a tone generator, which the backend's withSound wraps
 * in turn.
 */
#include "layer/open_tone.hpp"

#include <cerrno>
#include <string>
#include <system_error>

#include "backends/line_busy.hpp"
#include "pwm/find_pwm_chip.hpp"
#include "pwm/pwm_tone.hpp"
#include "shared/error.hpp"
#include "tone/tone_generator.hpp"
#include "traces/traced_pin.hpp"

namespace gpio {

ToneTiming toneTiming(const std::string& name) {
    // An empty value and "auto" both choose Automatic, so an unset GPIO_TONE needs no value.
    if (name.empty() || name == "auto") return ToneTiming::Automatic;
    if (name == "thread") return ToneTiming::Thread;
    throw Error("GPIO_TONE=" + name, "unknown tone timing", 0, "use auto or thread, or unset it");
}

std::unique_ptr<Tone> openTone(Backend& backend, int pin, const std::shared_ptr<Trace>& trace,
                               ToneTiming timing) {
    const std::string subject = "pin " + std::to_string(pin);
    std::unique_ptr<Pin> output;
    try {
        output = backend.openOutput(pin);
    } catch (const LineBusy& busy) {
        const auto chip = findPwmChip(busy.chipDevice(), busy.offset());
        // A busy line that no PWM chip is wired to is rethrown as the backend's own LineBusy.
        if (!chip) throw;
        if (timing == ToneTiming::Thread) {
            throw Error(subject, "the line is held by the kernel PWM " + chip->string(), EBUSY,
                        "unset GPIO_TONE to play the tone through it, or remove its overlay");
        }
        // A warning only: the tone still plays, but the edges the kernel makes never reach the
        // trace.
        if (trace) {
            report(Error(subject, "the kernel PWM " + chip->string() + " times this tone", 0,
                         "the trace records none of its edges; set GPIO_TONE=thread to record them"));
        }
        return std::make_unique<PwmTone>(*chip, "set GPIO_TONE=thread");
    }
    // Wrapped before the generator, so every edge its thread writes passes through the trace.
    if (trace) output = std::make_unique<TracedPin>(std::move(output), pin, trace);
    try {
        return backend.withSound(std::make_unique<ToneGenerator>(std::move(output)));
    } catch (const std::system_error& e) {
        throw Error(subject, "cannot start the tone thread", e.code().value(),
                    "free memory or raise the process's thread limit");
    }
}

}  // namespace gpio
