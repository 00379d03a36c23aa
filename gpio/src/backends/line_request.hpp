#pragma once

#include <memory>
#include <string>

#include "guard/watcher.hpp"
#include "shared/clock.hpp"
#include "shared/pin.hpp"
#include "shared/said_once.hpp"
#include "shared/unique_fd.hpp"

namespace gpio {

// One line held as an output through the request's file descriptor, which
// it owns: closing it gives the line back to the kernel. With a guard, it is
// given back low and as an input however the program ends: the guard holds a
// copy of the request until it has done so.
class LineRequest : public Pin {
public:
    LineRequest(UniqueFd fd, std::string description, std::unique_ptr<Watcher> guard = nullptr)
        : fd_(std::move(fd)), description_(std::move(description)), guard_(std::move(guard)) {}

    // The tone thread has no one to return a failure to, so each cause is
    // said once: a passing one (an expander's EIO or timeout), the same one
    // once it has lasted a second, and a chip that is gone.
    bool set(Level level) override;

private:
    UniqueFd fd_;
    std::string description_;
    SaidOnce said_;
    int failingErr_ = 0;
    Clock::time_point failingSince_;
    std::unique_ptr<Watcher> guard_;  // ends before fd_ closes: the line is low and an input by then
};

}  // namespace gpio
