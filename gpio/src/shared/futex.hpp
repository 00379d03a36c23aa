#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "shared/clock.hpp"

namespace gpio {

// The kernel's wait on a word of memory, for threads that must never wait
// on a lock: a thread sleeps while the word holds what it last saw, and
// whoever changes the word wakes it. Nothing else is shared, so a sleeper
// can never be held by the thread that wakes it.

// Sleeps while word holds seen, until woken or the deadline on the
// monotonic clock (none: for ever). False once the deadline has passed;
// true when woken, when the word had changed already, or on a signal: look
// at the word again.
bool futexWaitUntil(const std::atomic<std::uint32_t>& word, std::uint32_t seen,
                    std::optional<Clock::time_point> deadline = std::nullopt);

// Wakes every thread sleeping on word. Call after changing it.
void futexWake(std::atomic<std::uint32_t>& word);

}  // namespace gpio
