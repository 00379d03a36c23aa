#include "tone/realtime.hpp"

#include <cerrno>
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>

#include "shared/error.hpp"
#include "shared/reported_once.hpp"

namespace gpio {
namespace {

// Above every ordinary thread, well below the kernel's own real-time work.
constexpr int kTonePriority = 10;

// By every thread that plays, whichever meets the fault first.
ReportedOnce& said() {
    static ReportedOnce once;
    return once;
}

}  // namespace

void makeRealtime(pthread_t thread) {
    sched_param param{};
    param.sched_priority = kTonePriority;
    const int err = pthread_setschedparam(thread, SCHED_FIFO, &param);
    if (err != 0) {
        said().say(Error("tone thread", "no real-time scheduling", err,
                         "the tone may waver under load; run as root or grant CAP_SYS_NICE"));
    }
}

int setFinestTimerSlack() {
    // Default slack lets the kernel defer wake-ups by 50 us.
    return prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL) == 0 ? 0 : errno;
}

void reportTimerSlackRefused(int err) {
    said().say(Error("tone thread", "cannot set 1 ns timer slack", err, "edges may come up to 50 us late"));
}

}  // namespace gpio
