/*
 * Sleeps on the monotonic clock until an absolute deadline, resuming after each signal.
 */
#include "shared/sleep.hpp"

#include <cerrno>
#include <ctime>

namespace gpio {

void sleepUntil(Clock::time_point deadline) {
    // Clock is CLOCK_MONOTONIC, so its time points are that clock's readings.
    const auto sinceBoot = deadline.time_since_epoch();
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(sinceBoot);
    timespec due{};
    due.tv_sec = static_cast<time_t>(secs.count());
    // The part below one second: a deadline at 2.5 s becomes 2 s and 500000000 ns.
    due.tv_nsec = static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(sinceBoot - secs).count());
    // clock_nanosleep returns its error instead of setting errno, and any error except EINTR ends
    // the wait.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) == EINTR) {
    }
}

void sleepFor(std::chrono::nanoseconds duration) { sleepUntil(Clock::now() + duration); }

}  // namespace gpio
