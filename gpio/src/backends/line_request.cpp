/*
 * Sets the held output line from the tone thread and carries each failure to maintain, which
 * reports it and keeps the guard's watcher standing. set sorts a failing ioctl into passing,
 * lasting or gone, and queues a fault only when it differs from the last one kept. maintain drains
 * that bounded queue into reports. failingErr_ and failingSince_ are set's alone; the queue is
 * what passes between the two threads.
 */
#include "backends/line_request.hpp"

#include <cerrno>
#include <chrono>
#include <linux/gpio.h>
#include <sys/ioctl.h>

#include "shared/error.hpp"

namespace gpio {
namespace {

// An expander's bus recovers within a few retries; a second of failures is not passing.
constexpr std::chrono::seconds kLasting{1};

}  // namespace

bool LineRequest::set(Level level) {
    gpio_v2_line_values values{};
    // The request holds one line, so bit 0 is that line.
    values.mask = 1;
    values.bits = level == Level::High ? 1 : 0;
    if (ioctl(fd_.get(), GPIO_V2_LINE_SET_VALUES_IOCTL, &values) == 0) {
        // A success ends the failing run, so the next failure starts a fresh second.
        failingErr_ = 0;
        return true;
    }
    const int err = errno;
    const Clock::time_point now = Clock::now();
    // The clock restarts only when errno changes: with EIO after EIO the first time stands, and
    // after a second of them the cause becomes Lasting.
    if (err != failingErr_) {
        failingErr_ = err;
        failingSince_ = now;
    }
    Fault fault{Cause::Passing, err};
    if (err == ENODEV) {
        fault.cause = Cause::Gone;
    } else if (now - failingSince_ >= kLasting) {
        fault.cause = Cause::Lasting;
    }
    // Kept once a cause, not once an edge; a full queue keeps it at the next.
    if (!(fault == kept_) && faults_.push(fault)) kept_ = fault;
    return false;
}

void LineRequest::maintain() {
    while (const auto fault = faults_.pop()) {
        switch (fault->cause) {
        case Cause::Gone:
            said_.say(Error(description_, "the GPIO chip is gone", fault->err,
                            "the pin no longer follows the tone; reconnect the board and restart the program"));
            break;
        case Cause::Lasting:
            said_.say(Error(description_, "cannot set the level for a second now", fault->err,
                            "the pin no longer follows the tone; check the board and restart the program"));
            break;
        case Cause::Passing:
            said_.say(Error(description_, "cannot set the level", fault->err,
                            "the tone goes on and this edge is lost; if the pin stays silent, check the board"));
            break;
        }
    }
    // Without a guard there is no watcher to keep; a failure to replace one is reported, not
    // thrown.
    if (!guard_) return;
    try {
        guard_->keep();
    } catch (const Error& e) {
        said_.say(e);
    }
}

}  // namespace gpio
