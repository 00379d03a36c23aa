#pragma once

#include <optional>
#include <string>

#include "clock.hpp"
#include "pin.hpp"
#include "said_once.hpp"
#include "unique_fd.hpp"

namespace gpio {

// One line held as an output through the request's file descriptor, which
// it owns: closing it gives the line back to the kernel.
class LineRequest : public Pin {
public:
    LineRequest(UniqueFd fd, std::string description)
        : fd_(std::move(fd)), description_(std::move(description)) {}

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
};

}  // namespace gpio
