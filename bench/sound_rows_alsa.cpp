#include "sound_rows.hpp"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <utility>
#include <vector>

#include "edge_stats.hpp"
#include "monitor_recording.hpp"
#include "scale_notes.hpp"
#include "shared/error.hpp"
#include "sound/alsa_sound.hpp"

namespace {

using Clock = MonitorRecording::Clock;
using Asked = std::vector<std::pair<int, Clock::time_point>>;

// Where the wave changes sign, in samples, placed between the two samples by
// their values. Silence (zeros) has none.
std::vector<double> crossings(const std::vector<std::int16_t>& samples) {
    std::vector<double> at;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        const double a = samples[i - 1];
        const double b = samples[i];
        if ((a >= 0) != (b >= 0)) at.push_back(static_cast<double>(i - 1) + a / (a - b));
    }
    return at;
}

// Where the recording first holds two whole periods of hz from sample `from`
// on, within a second: the note has begun by then, and less than half a
// period before. Negative when it never does. The tolerance is below half
// the scale's narrowest step (a semitone, 6%).
double noteStart(const std::vector<double>& at, double from, int hz) {
    const double period = static_cast<double>(MonitorRecording::kRate) / hz;
    auto whole = [&](std::size_t j) { return std::abs(at[j + 2] - at[j] - period) <= 0.025 * period; };
    for (std::size_t j = 0; j + 4 < at.size() && at[j] < from + MonitorRecording::kRate; ++j) {
        if (at[j] >= from && whole(j) && whole(j + 2)) return at[j];
    }
    return -1.0;
}

// Runs of silence of a millisecond or more between two samples: each is a
// gap a listener hears.
int gaps(const std::vector<std::int16_t>& samples, std::size_t begin, std::size_t end) {
    int found = 0;
    std::size_t run = 0;
    for (std::size_t i = begin; i < end && i < samples.size(); ++i) {
        run = samples[i] == 0 ? run + 1 : 0;
        if (run == MonitorRecording::kRate / 1000) ++found;
    }
    return found;
}

}  // namespace

void printSoundRows(const std::string& device, double seconds) {
    std::printf("\nsound, ALSA device \"%s\": the wave made from the frequency, recorded from the sink's monitor\n",
                device.c_str());
    try {
        MonitorRecording recording;
        Asked asked;
        {
            gpio::AlsaSound sound(device, "--sound");
            // A sound server starts the stream up to a second after it is
            // opened; the rows are about the notes that follow.
            std::this_thread::sleep_for(std::chrono::seconds(1));
            const int notes = std::max(9, static_cast<int>(seconds * 8));
            for (int n = 0; n < notes; ++n) {
                asked.emplace_back(kScaleHz[n % 8], Clock::now());
                sound.setFrequency(kScaleHz[n % 8]);
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
            }
            sound.setFrequency(0);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        const MonitorRecording::Take take = recording.stop();
        const std::vector<double> at = crossings(take.samples);
        std::vector<double> latency;
        std::vector<double> lengths;
        double previous = -1.0;  // the note before's start, where it was found
        double first = -1.0;
        double last = -1.0;
        for (const auto& [hz, when] : asked) {
            const double from = std::chrono::duration<double>(when - take.first).count() * MonitorRecording::kRate;
            const double start = noteStart(at, from, hz);
            if (start >= 0.0) {
                latency.push_back((start - from) * 1000.0 / MonitorRecording::kRate);
                if (previous >= 0.0) lengths.push_back((start - previous) * 1000.0 / MonitorRecording::kRate);
                if (first < 0.0) first = start;
                last = start;
            }
            previous = start;
        }
        const int gapsHeard =
            first < 0.0 ? 0 : gaps(take.samples, static_cast<std::size_t>(first), static_cast<std::size_t>(last));
        std::vector<double> spread;
        for (double ms : lengths) spread.push_back(std::abs(ms - 500.0));
        std::printf("%-9s %6s %10s %10s %10s %12s %6s\n", "", "notes", "react p50", "react max", "length p50",
                    "length max+-", "gaps");
        const double worst = percentile(latency, 1.0);
        std::printf("%-9s %3zu/%-3zu %7.1f ms %7.1f ms %7.1f ms %9.1f ms %6d\n", "sound", latency.size(), asked.size(),
                    percentile(latency, 0.5), worst, percentile(lengths, 0.5), percentile(spread, 1.0), gapsHeard);
        const bool met = latency.size() == asked.size() && worst <= 50.0;
        std::printf("  %-44s %-6s %.1f ms\n", "every note heard within 50 ms", met ? "met" : "MISSED", worst);
        std::printf("  %-44s %-6s %d\n", "no gap heard", gapsHeard == 0 ? "met" : "MISSED", gapsHeard);
    } catch (const gpio::Error& e) {
        std::printf("  no sound: %s\n", e.what());
    } catch (const std::runtime_error& e) {
        std::printf("  no recording: %s\n", e.what());
    }
}
