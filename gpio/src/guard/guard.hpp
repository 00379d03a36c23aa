#pragma once

#include <optional>
#include <string>
#include <variant>

#include "guard/watcher.hpp"

namespace gpio {

// A watcher kept standing: one killed from outside (an OOM kill, an admin's
// kill -9) is noticed by its pidfd and replaced, so that the program's end
// still leaves the line or the PWM quiet. For a PWM, whether it is also to
// unexport the channel: the flag and the watcher's copy of it change
// together, here alone, and a new watcher is told the same.
class Guard {
public:
    // Start the watcher; Error when it cannot be had.
    explicit Guard(const Watcher::Line& line);
    explicit Guard(const Watcher::Pwm& pwm);

    // Said before the export is written, so that a kill between the two
    // leaves nothing exported. A line's guard has nothing to unexport.
    void unexportAtEnd(bool unexport);
    bool unexportsAtEnd() const;

    // Whether a watcher stands guard (one killed from outside does not).
    bool standing() { return watcher_ && !watcher_->ended(); }
    // Where the watcher was killed, starts another and reports it in one
    // line. Throws Error when none can be had.
    void keep();

private:
    void replace();

    std::variant<Watcher::Line, Watcher::Pwm> work_;
    std::string subject_;
    std::optional<Watcher> watcher_;
};

}  // namespace gpio
