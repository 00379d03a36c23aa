#include "pwm/pwm_channel.hpp"

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <unistd.h>

#include "pwm/pwm_files.hpp"
#include "shared/error.hpp"
#include "shared/settle_time.hpp"
#include "tone/tone.hpp"

namespace gpio {
namespace {

// Refuses a channel another drives, before anything of it is touched.
bool exportedIdle(const std::filesystem::path& dir) {
    const bool exported = std::filesystem::exists(dir / "enable");
    if (exported && readPwmValue(dir / "enable") != 0) {
        throw Error((dir / "enable").string(), "the PWM is already playing for something else", 0,
                    "stop what drives it first; this program does not take it over");
    }
    return exported;
}

}  // namespace

// Watched from before the export on, so that no ending leaves it behind.
PwmChannel::PwmChannel(std::filesystem::path chip)
    : chip_(std::move(chip)), dir_(chip_ / "pwm0"), lock_(chip_), exported_(exportedIdle(dir_)),
      guard_(Watcher::Pwm{dir_, chip_ / "unexport", lock_.fd(), !exported_}) {
    if (!exported_) {
        const int err = writePwmValue(chip_ / "export", 0);
        if (err != 0) {
            guard_.unexportAtEnd(false);
            throw Error((chip_ / "export").string(), "cannot export PWM channel 0", err, pwmAccessRemedy(err));
        }
        // The kernel makes the channel's files, and udev their permissions,
        // a moment after the export.
        for (int tries = 0; tries < 200 && ::access((dir_ / "enable").c_str(), W_OK) != 0; ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    state_ = {readPwmValue(dir_ / "period"), readPwmValue(dir_ / "duty_cycle"), false};
    apply(toneSteps(state_, 0));
    apply(squareWaveSteps(state_, periodNsOf(Tone::kMaxHz)));
}

// Stopped here as well as by the watcher, which may have been killed.
PwmChannel::~PwmChannel() {
    const bool watched = guard_.standing();
    try {
        apply(stopSteps(state_));
        const int err = !watched && guard_.unexportsAtEnd() ? writePwmValue(chip_ / "unexport", 0) : 0;
        if (err != 0) {
            throw Error((chip_ / "unexport").string(), "cannot unexport PWM channel 0", err, pwmAccessRemedy(err));
        }
    } catch (const Error& e) {
        // A watcher tries the same writes and says which one failed.
        if (!watched) report(e);
    }
}

void PwmChannel::play(int hz) {
    if (!guard_.standing()) {
        // Killed from outside: without a new one, the program's end would
        // leave the tone playing. Silent first, so that a program killed
        // before its new watcher is ready leaves nothing sounding.
        apply(toneSteps(state_, 0));
        guard_.keep();
    }
    if (state_.enabled && readPwmValue(dir_ / "enable") == 0) {
        throw Error((dir_ / "enable").string(), "something else has disabled the PWM, the tone is silent", 0,
                    "stop whatever else writes to this PWM, then start the program again");
    }
    apply(toneSteps(state_, hz));
}

void PwmChannel::apply(const std::vector<PwmWrite>& writes) {
    for (const PwmWrite& w : writes) {
        if (w.attribute == PwmAttribute::Enable && w.value == 0 && state_.enabled)
            std::this_thread::sleep_for(settleTime(state_.periodNs));
        const std::filesystem::path file = dir_ / pwmFileName(w.attribute);
        const int err = writePwmValue(file, w.value);
        if (err == EINVAL && w.attribute == PwmAttribute::Period) {
            throw Error(file.string(),
                        "the PWM refuses a period of " + std::to_string(w.value) + " ns (it cannot time a tone this high)",
                        err, "");
        }
        if (err != 0) throw Error(file.string(), "cannot set the PWM", err, pwmAccessRemedy(err));
        state_ = applied(state_, {w});
    }
}

}  // namespace gpio
