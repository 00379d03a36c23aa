#pragma once

#include <chrono>

#include "shared/clock.hpp"

namespace gpio {

// Both are async-signal-safe (clock_gettime behind Clock::now, clock_nanosleep,
// no allocation): the PWM's watcher sleeps between fork and _exit.

// Sleeps until `deadline`: an absolute deadline, so a signal's interruption
// resumes without drift and a late wake-up delays only itself.
void sleepUntil(Clock::time_point deadline);

// Sleeps at least `duration` on the monotonic clock; signals do not cut it short.
void sleepFor(std::chrono::nanoseconds duration);

}  // namespace gpio
