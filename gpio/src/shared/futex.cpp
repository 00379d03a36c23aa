#include "shared/futex.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <ctime>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "shared/sleep.hpp"

namespace gpio {
namespace {

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
                  std::atomic<std::uint32_t>::is_always_lock_free,
              "the kernel waits on the atomic's own 32 bits");

// Where timespec has 64-bit seconds on a 32-bit system (Debian 13's armhf),
// the old call would read it as two 32-bit fields.
long futexCall() {
#ifdef SYS_futex_time64
    if (sizeof(timespec::tv_sec) == 8) return SYS_futex_time64;
#endif
    return SYS_futex;
}

// How long a wait sleeps where the kernel refuses the call.
constexpr std::chrono::milliseconds kRefusedWaitStep{1};

std::uint32_t* address(const std::atomic<std::uint32_t>& word) {
    return reinterpret_cast<std::uint32_t*>(const_cast<std::atomic<std::uint32_t>*>(&word));
}

}  // namespace

bool futexWaitUntil(const std::atomic<std::uint32_t>& word, std::uint32_t seen,
                    std::optional<Clock::time_point> deadline) {
    timespec at{};
    if (deadline) {
        // An absolute time on CLOCK_MONOTONIC, the steady clock's own.
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline->time_since_epoch()).count();
        at.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
        at.tv_nsec = static_cast<long>(ns % 1'000'000'000);
    }
    // The bitset form takes an absolute deadline, so that a wait cut short
    // by a signal ends when it was due, not later.
    const long done = ::syscall(futexCall(), address(word), FUTEX_WAIT_BITSET | FUTEX_PRIVATE_FLAG, seen,
                                deadline ? &at : nullptr, nullptr, FUTEX_BITSET_MATCH_ANY);
    if (done == 0 || errno == EAGAIN || errno == EINTR) return true;
    if (errno == ETIMEDOUT) return false;
    // The call itself refused (a seccomp filter, an emulator without it):
    // a short sleep instead, so that the caller looks again without
    // spinning, and still never past its deadline.
    Clock::time_point until = Clock::now() + kRefusedWaitStep;
    if (deadline) until = std::min(until, *deadline);
    sleepUntil(until);
    return !deadline || Clock::now() < *deadline;
}

void futexWake(std::atomic<std::uint32_t>& word) {
    ::syscall(futexCall(), address(word), FUTEX_WAKE | FUTEX_PRIVATE_FLAG, INT_MAX, nullptr, nullptr, 0);
}

}  // namespace gpio
