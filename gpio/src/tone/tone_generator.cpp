#include "tone/tone_generator.hpp"

#include "shared/clock.hpp"
#include "shared/futex.hpp"
#include "shared/layer_thread.hpp"
#include "tone/edge_schedule.hpp"
#include "tone/realtime.hpp"

namespace gpio {
namespace {

constexpr std::uint32_t kHzMask = 0xffff;
constexpr std::chrono::milliseconds kFaultWakeEvery{100};
constexpr int kStop = 0xffff;  // above every frequency a tone plays
static_assert(Tone::kMaxHz < kStop, "a frequency fits below the stop mark");

int hzOf(std::uint32_t note) { return static_cast<int>(note & kHzMask); }

}  // namespace

ToneGenerator::ToneGenerator(std::unique_ptr<Pin> pin) : pin_(std::move(pin)) {
    if (!pin_->set(Level::Low)) wakeKeeper();
    keeper_ = startLayerThread([this] { keep(); });
    try {
        thread_ = startTimingThread([this] { run(); });
    } catch (...) {
        stopKeeper();
        throw;
    }
}

ToneGenerator::~ToneGenerator() {
    ask(kStop);
    thread_.join();
    stopKeeper();
}

void ToneGenerator::stopKeeper() {
    keeperStops_ = true;
    wakeKeeper();
    keeper_.join();
}

void ToneGenerator::play(int hz) {
    // The same note again must not restart the wave with a glitch.
    if (ask(hz)) wakeKeeper();
}

bool ToneGenerator::ask(int hz) {
    std::uint32_t note = note_.load();
    std::uint32_t asked = 0;
    do {
        if (hzOf(note) == hz || hzOf(note) == kStop) return false;
        asked = ((note >> 16) + 1) << 16 | static_cast<std::uint32_t>(hz);
    } while (!note_.compare_exchange_weak(note, asked));
    futexWake(note_);
    return true;
}

void ToneGenerator::run() {
    if (const int err = setFinestTimerSlack()) {
        slackFault_ = err;
        wakeKeeper();
    }
    for (;;) {
        const std::uint32_t note = note_.load();
        const int hz = hzOf(note);
        if (hz == kStop) break;
        if (hz == 0) {
            drive(Level::Low);
            futexWaitUntil(note_, note);
        } else {
            playUntilChanged(note);
        }
    }
    drive(Level::Low);
}

// Plays the note until the word changes. The new wave starts with an edge now.
void ToneGenerator::playUntilChanged(std::uint32_t note) {
    EdgeSchedule schedule(Clock::now(), hzOf(note));
    drive(opposite(level_));
    while (note_.load() == note) {
        // Woken before the deadline: a new note, or a signal; look again.
        if (futexWaitUntil(note_, note, schedule.next())) continue;
        drive(opposite(level_));
        schedule.advance(Clock::now());
    }
}

void ToneGenerator::drive(Level level) {
    if (level == level_) return;
    level_ = level;
    if (pin_->set(level)) return;
    // A line failing at every edge wakes the keeper a few times a second,
    // not thousands: a new cause is reported within that time.
    const Clock::time_point now = Clock::now();
    if (now - faultWoke_ < kFaultWakeEvery) return;
    faultWoke_ = now;
    wakeKeeper();
}

// From the tone thread too: a counter and a wake-up, nothing that waits.
void ToneGenerator::wakeKeeper() {
    errands_.fetch_add(1);
    futexWake(errands_);
}

// An ordinary thread, so that a standard error that blocks (a terminal
// paused, a full pipe) or a guard that takes a fork to replace holds it and
// never the tone.
void ToneGenerator::keep() {
    for (;;) {
        const std::uint32_t seen = errands_.load();
        // Read first, so that a fault of the tone's last edge is reported.
        const bool stops = keeperStops_;
        if (const int err = slackFault_.exchange(0)) reportTimerSlackRefused(err);
        pin_->maintain();
        if (stops) return;
        futexWaitUntil(errands_, seen);
    }
}

}  // namespace gpio
