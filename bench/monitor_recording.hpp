#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <sys/types.h>
#include <thread>
#include <vector>

#include "shared/unique_fd.hpp"

// What the sound server's default sink plays, as a listener would record it:
// its monitor, read from parec at 48 kHz mono, each sample placed on this
// machine's steady clock. A sample cannot reach us before the sink played
// it, so the read that came soonest after its samples fixes the first
// sample's time; later, slower reads do not move it.
class MonitorRecording {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kRate = 48000;

    struct Take {
        std::vector<std::int16_t> samples;
        Clock::time_point first;  // when samples[0] was played
    };

    // Starts parec and waits until it records. Throws std::runtime_error
    // saying why not, and what to do.
    MonitorRecording();
    ~MonitorRecording();
    MonitorRecording(const MonitorRecording&) = delete;
    MonitorRecording& operator=(const MonitorRecording&) = delete;

    // Ends the recording and hands it over.
    Take stop();

private:
    void read();
    // Stops parec and the reader; what was read stays in take_.
    void end();

    gpio::UniqueFd pipe_;
    pid_t pid_ = -1;
    Take take_;
    std::atomic<bool> recording_{false};  // a first sample came
    std::atomic<bool> ended_{false};      // parec's output closed
    std::thread reader_;  // last: reads into take_ until parec ends
};
