#pragma once

#include <filesystem>
#include <optional>

#include "guard/watcher.hpp"

namespace gpio {

// Channel 0's watcher, which silences it however the program ends, and
// whether it is also to unexport it: the flag and the watcher's copy of it
// change together, here alone, and a new watcher is told the same.
class PwmGuard {
public:
    // Starts the watcher; lock is the PWM's lock, held until its work is done.
    PwmGuard(const std::filesystem::path& chip, int lock, bool unexportAtEnd);

    // Said before the export is written, so that a kill between the two
    // leaves nothing exported.
    void unexportAtEnd(bool unexport);
    bool unexportsAtEnd() const { return pwm_.unexport; }

    // Whether a watcher stands guard (one killed from outside does not).
    bool standing() { return watcher_ && !watcher_->ended(); }
    // A new watcher in place of one that was killed. Throws Error when none
    // can be had.
    void replace();

private:
    Watcher::Pwm pwm_;
    std::optional<Watcher> watcher_;
};

}  // namespace gpio
