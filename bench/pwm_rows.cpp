/*
 * Prints one table comparing the thread tone generator on a simulated pin with a kernel PWM chip.
 * Each plays the whole scale through row, which times the setFrequency call and samples the
 * process's CPU and context switches around a sleep. Without a PWM chip, or when opening one
 * throws, a single pwm line says why instead.
 */
#include "pwm_rows.hpp"

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "backends/sim_backend.hpp"
#include "process_usage.hpp"
#include "pwm/pwm_tone.hpp"
#include "scale_notes.hpp"
#include "shared/error.hpp"
#include "shared/numbered_entries.hpp"
#include "tone/tone_generator.hpp"

namespace {

// Plays each note for `seconds` and prints what the whole process spent.
void row(const char* timing, gpio::Tone& tone, double seconds) {
    for (int hz : kScaleHz) {
        const auto asked = std::chrono::steady_clock::now();
        tone.setFrequency(hz);
        // Only the call itself is timed, not the note's start.
        const double callUs =
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - asked).count();
        const ProcessUsage before = processUsage();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        const ProcessUsage after = processUsage();
        // Example: 0.02 s of CPU over a 2 s note prints 1.00 cpu%.
        std::printf("%-9s %5d %6.2f %11.0f %9.1f\n", timing, hz,
                    100.0 * (after.cpuSeconds - before.cpuSeconds) / seconds,
                    static_cast<double>(after.switches - before.switches) / seconds, callUs);
    }
    // Silences the generator, which stays alive in printPwmRows while the pwm row plays.
    tone.setFrequency(0);
}

std::string firstChip() {
    const std::vector<std::string> chips = gpio::numberedEntries("/sys/class/pwm", "pwmchip");
    return chips.empty() ? "" : chips.front();
}

}  // namespace

void printPwmRows(const std::string& chip, double seconds) {
    std::printf("\nkernel PWM beside the thread: cpu%% and switches/s of the whole process, "
                "call: time in softToneWrite, in us\n");
    std::printf("%-9s %5s %6s %11s %9s\n", "timing", "hz", "cpu%", "switches/s", "call us");
    const std::string path = chip.empty() ? firstChip() : chip;
    if (path.empty()) {
        std::printf("%-9s (no kernel PWM on this machine: /sys/class/pwm has no chip; on a Pi, "
                    "dtoverlay=pwm-gpio,gpio=22)\n", "pwm");
        return;
    }
    try {
        gpio::ToneGenerator thread(std::make_unique<gpio::SimPin>());
        row("thread", thread, seconds);
        gpio::PwmTone pwm(path, "name another chip with --pwm");
        row("pwm", pwm, seconds);
    } catch (const gpio::Error& e) {
        std::printf("%-9s (%s)\n", "pwm", e.what());
    }
}
