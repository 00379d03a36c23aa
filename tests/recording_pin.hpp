/*
 * Records, for tests, each level a gpio::Pin is set to, stamped with Clock::now(), in a Log that
 * the caller owns. The Log's mutex lets pins add changes while a reader takes a snapshot.
 */
#pragma once

#include <mutex>
#include <vector>

#include "shared/clock.hpp"
#include "shared/pin.hpp"

// A pin that keeps every level it is given, with the time.
class RecordingPin : public gpio::Pin {
public:
    struct Change {
        gpio::Clock::time_point at;
        gpio::Level level;
    };

    class Log {
    public:
        void add(gpio::Level level) {
            std::lock_guard<std::mutex> lock(mutex_);
            changes_.push_back({gpio::Clock::now(), level});
        }
        std::vector<Change> changes() const {
            std::lock_guard<std::mutex> lock(mutex_);
            // Returns a copy taken under the lock, so the caller can go through it while changes
            // keep being added.
            return changes_;
        }

    private:
        mutable std::mutex mutex_;
        std::vector<Change> changes_;
    };

    explicit RecordingPin(Log& log) : log_(log) {}
    bool set(gpio::Level level) override {
        log_.add(level);
        // Every write is reported as a success.
        return true;
    }

private:
    // Held by reference: the Log must outlive the pin.
    Log& log_;
};
