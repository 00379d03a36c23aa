#pragma once

#include <memory>
#include <string>

#include "guard/guard.hpp"
#include "shared/bounded_queue.hpp"
#include "shared/clock.hpp"
#include "shared/pin.hpp"
#include "shared/reported_once.hpp"
#include "shared/unique_fd.hpp"

namespace gpio {

// One line held as an output through the request's file descriptor, which
// it owns: closing it gives the line back to the kernel. With a guard, it is
// given back low and as an input however the program ends: the guard holds a
// copy of the request until it has done so.
class LineRequest : public Pin {
public:
    LineRequest(UniqueFd fd, std::string description, std::unique_ptr<Guard> guard = nullptr)
        : fd_(std::move(fd)), description_(std::move(description)), guard_(std::move(guard)) {}

    // The tone thread has no one to return a failure to, so it keeps each
    // cause for maintain: a passing one (an expander's EIO or timeout), the
    // same one once it has lasted a second, and a chip that is gone.
    bool set(Level level) override;
    void maintain() override;

private:
    enum class Cause { Passing, Lasting, Gone };
    struct Fault {
        Cause cause = Cause::Passing;
        int err = 0;
        bool operator==(const Fault& other) const { return cause == other.cause && err == other.err; }
    };

    UniqueFd fd_;
    std::string description_;
    // The set thread's: how the line fails now, and the last fault kept.
    int failingErr_ = 0;
    Clock::time_point failingSince_;
    Fault kept_;
    BoundedQueue<Fault> faults_{16};  // from set to maintain
    ReportedOnce said_;               // maintain's
    std::unique_ptr<Guard> guard_;    // ends before fd_ closes: the line is low and an input by then
};

}  // namespace gpio
