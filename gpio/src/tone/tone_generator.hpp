#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "shared/clock.hpp"
#include "shared/pin.hpp"
#include "tone/tone.hpp"

namespace gpio {

// A square wave with 50% duty on one pin, made by a real-time thread of its
// own that sleeps until each edge's deadline on the monotonic clock. Between
// two edges that thread waits on nothing an ordinary thread can hold: the
// note is handed over in one atomic word, which it sleeps on (a futex), and
// a second, ordinary thread, the keeper, reports the faults its pin meets
// and keeps the pin's guard standing.
class ToneGenerator : public Tone {
public:
    // Drives the pin low and starts the threads, silent.
    // Throws std::system_error when a thread cannot be started.
    explicit ToneGenerator(std::unique_ptr<Pin> pin);
    ~ToneGenerator() override;

    ToneGenerator(const ToneGenerator&) = delete;
    ToneGenerator& operator=(const ToneGenerator&) = delete;

private:
    // The current half-period is cut short.
    void play(int hz) override;
    // Puts hz in the note word unless it is there already (or the tone
    // stops): a caller that asks for the note playing only reads the word.
    // True when it put it there.
    bool ask(int hz);
    void run();
    void playUntilChanged(std::uint32_t note);
    void drive(Level level);
    void wakeKeeper();
    void keep();
    // Once the tone thread has ended: the keeper maintains the pin once more and ends.
    void stopKeeper();

    std::unique_ptr<Pin> pin_;
    Level level_ = Level::Low;   // the tone thread's
    Clock::time_point faultWoke_;  // the tone thread's: when a fault last woke the keeper

    // The note asked for: its frequency in the low 16 bits, above them a
    // count of changes, so that a change back to the same note still wakes.
    std::atomic<std::uint32_t> note_{0};
    // Counts the faults the tone thread met and the new notes; the keeper
    // sleeps on it.
    std::atomic<std::uint32_t> errands_{0};
    std::atomic<int> slackFault_{0};  // the errno of a timer slack refused
    std::atomic<bool> keeperStops_{false};

    std::thread keeper_;  // last two: they start once all above is ready
    std::thread thread_;
};

}  // namespace gpio
