// Measures the tone generator on the simulated pin against the simple
// relative-sleep approach: pitch, edge timing, CPU and reaction time.
// Where the machine has a kernel PWM, the tone through it beside the thread.
// The tone through the sound card too, and a picture of it all drawn with
// gnuplot from the CSV files.
// With --loopback, the tone at a board's pin instead, read back on a second
// pin wired to it. tone_bench --help lists the options.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "backends/sim_backend.hpp"
#include "contention_rows.hpp"
#include "edge_recorder.hpp"
#include "edge_stats.hpp"
#include "loopback.hpp"
#include "options.hpp"
#include "process_usage.hpp"
#include "pwm_rows.hpp"
#include "reference_tone.hpp"
#include "results.hpp"
#include "scale_notes.hpp"
#include "shared/sleep.hpp"
#include "sound_rows.hpp"
#include "tone/realtime.hpp"
#include "tone/tone_generator.hpp"
#include "traces/traced_pin.hpp"

using namespace std::chrono_literals;
using gpio::Clock;

namespace {

// Beyond the scale, where a late edge is a larger share of the period.
constexpr int kHigherHz[] = {1000, 2000, gpio::ToneGenerator::kMaxHz};
constexpr int kLatencyTrials = 10;
constexpr int kSwitchFromHz = 100;

// Switches to hz from another note and times the first edge of the new one.
// Ours starts the new wave with an edge; the reference's first new cycle
// starts with a rising edge.
template <class Tone>
std::vector<double> latencies(Tone& tone, EdgeRecorder& recorder, int hz, bool risingOnly) {
    std::vector<double> result;
    for (int trial = 0; trial < kLatencyTrials; ++trial) {
        tone.setFrequency(kSwitchFromHz);
        std::this_thread::sleep_for(std::chrono::milliseconds(23 + trial * 3));
        recorder.take();
        const Clock::time_point asked = Clock::now();
        tone.setFrequency(hz);
        std::this_thread::sleep_for(25ms);
        for (const auto& e : recorder.take()) {
            if (e.at < asked || (risingOnly && e.level != gpio::Level::High)) continue;
            result.push_back(std::chrono::duration<double, std::micro>(e.at - asked).count());
            break;
        }
    }
    return result;
}

// A simulated pin, the tone's (pin 3, GPIO 22), whose edges recorder keeps.
std::unique_ptr<gpio::Pin> recordedPin(std::shared_ptr<EdgeRecorder> recorder) {
    return std::make_unique<gpio::TracedPin>(std::make_unique<gpio::SimPin>(), 3, std::move(recorder));
}

// The edges of the note now playing and what the tone's thread spent, over
// `seconds` past the change to it.
struct Played {
    std::vector<EdgeRecorder::Edge> edges;
    double cpuSeconds;
};
Played playFor(EdgeRecorder& recorder, double seconds) {
    std::this_thread::sleep_for(50ms);  // past the change
    recorder.take();
    const double cpuBefore = recorder.threadCpuSeconds();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double cpuAfter = recorder.threadCpuSeconds();
    return {recorder.take(), cpuAfter - cpuBefore};
}

template <class Tone>
Result measure(const char* name, int hz, double seconds, bool risingOnly) {
    auto recorder = std::make_shared<EdgeRecorder>();
    Tone tone(recordedPin(recorder));
    const std::vector<double> reaction = latencies(tone, *recorder, hz, risingOnly);
    const Played played = playFor(*recorder, seconds);
    return {name, hz, analyse(played.edges, hz, played.cpuSeconds), percentile(reaction, 0.5),
            reaction.empty() ? 0.0 : *std::max_element(reaction.begin(), reaction.end())};
}

// The floor under any software tone: how late this machine wakes a thread of
// the same priority from a bare absolute-deadline sleep, and what that thread
// spends. It wakes 1050 times a second, as often as a 525 Hz tone has edges,
// so that the tone's CPU there reads as a ratio to it.
constexpr auto kTimerStep = std::chrono::nanoseconds(1'000'000'000 / 1050);

struct Floor {
    Lateness late;
    double cpuPercent;  // of one core
};

Floor timerFloor(double seconds, std::vector<double>& lateness) {
    double cpuPercent = 0;
    std::thread probe = gpio::startTimingThread([&] {
        gpio::setFinestTimerSlack();
        const long steps = static_cast<long>(seconds / std::chrono::duration<double>(kTimerStep).count());
        lateness.reserve(static_cast<std::size_t>(steps));  // no allocation among the wake-ups
        const Clock::time_point start = Clock::now();
        const double cpuStart = threadCpuSeconds(pthread_self());
        auto due = start;
        for (long i = 0; i < steps; ++i) {
            due += kTimerStep;
            gpio::sleepUntil(due);
            lateness.push_back(std::chrono::duration<double, std::micro>(gpio::Clock::now() - due).count());
        }
        const double cpu = threadCpuSeconds(pthread_self()) - cpuStart;
        cpuPercent = 100.0 * cpu / std::chrono::duration<double>(Clock::now() - start).count();
    });
    probe.join();
    return {summarise(lateness), cpuPercent};
}

// Our CPU at 525 Hz against the bare timer's, in rounds of the two taken in
// turn, each a third of `seconds`, the tone first in every other round: either
// figure alone moves by 20% from one span to the next here (0.7-1.6x between
// two rounds), and what the machine does meanwhile falls on both. Judged by
// the median round's ratio; the medians of each figure are given beside it.
constexpr int kCpuRounds = 9;
struct CpuRatio {
    double ratio = 0, oursPercent = 0, timerPercent = 0;  // medians of the rounds'
};
CpuRatio cpuRatioAt525(double seconds) {
    std::vector<double> ratios, ours, timer;
    const auto timerRound = [&] {
        std::vector<double> lateness;
        timer.push_back(timerFloor(seconds / 3, lateness).cpuPercent);
    };
    for (int round = 0; round < kCpuRounds; ++round) {
        if (round % 2 == 0) timerRound();
        auto recorder = std::make_shared<EdgeRecorder>();
        {
            gpio::ToneGenerator tone(recordedPin(recorder));
            tone.setFrequency(525);
            const Played played = playFor(*recorder, seconds / 3);
            ours.push_back(analyse(played.edges, 525, played.cpuSeconds).cpuPercent);
        }
        if (round % 2 == 1) timerRound();
        if (timer.back() > 0 && ours.back() > 0) ratios.push_back(ours.back() / timer.back());
    }
    return {percentile(ratios, 0.5), percentile(ours, 0.5), percentile(timer, 0.5)};
}

void verdict(const char* target, bool met, const std::string& figure) {
    std::printf("  %-44s %-6s %s\n", target, met ? "met" : "MISSED", figure.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    int status = 0;
    const std::optional<Options> options = parseOptions(argc, argv, status);
    if (!options) return status;
    if (!options->loopbackLine.empty()) return runLoopback(*options);
    const double seconds = options->seconds;
    const std::string& csvPath = options->csvPath;
    std::vector<int> frequencies = options->frequencies;
    if (frequencies.empty()) {
        frequencies.assign(std::begin(kScaleHz), std::end(kScaleHz));
        frequencies.insert(frequencies.end(), std::begin(kHigherHz), std::end(kHigherHz));
    }

    std::printf("tone benchmark: %.1f s a tone, on %s\n", seconds, machine().c_str());
    printTableHead();
    std::vector<double> floorLateUs, oursLateUs, referenceLateUs;
    const Floor timer = timerFloor(seconds, floorLateUs);
    const Lateness& floor = timer.late;
    std::printf("%-9s %5s %10s %8s %7s %9.0f %7.0f %7.0f %7.0f %4s %6.2f   (a bare sleep to each deadline,"
                " 1050 a second)\n",
                "timer", "", "", "", "", floor.p50Us, floor.p99Us, floor.maxUs, floor.p99Us - floor.p50Us, "",
                timer.cpuPercent);

    std::vector<Result> results;
    double worstCents = 0, worstHeard = 0, worstJitter = 0, worstLatency = 0;
    for (int hz : frequencies) {
        const Result ours = measure<gpio::ToneGenerator>("ours", hz, seconds, false);
        const Result reference = measure<ReferenceTone>("reference", hz, seconds, true);
        printRow(ours, nullptr);
        printRow(reference, &ours);
        std::fflush(stdout);
        results.push_back(ours);
        results.push_back(reference);
        if (hz <= 525) {
            oursLateUs.insert(oursLateUs.end(), ours.stats.lateUs.begin(), ours.stats.lateUs.end());
            referenceLateUs.insert(referenceLateUs.end(), reference.stats.lateUs.begin(),
                                   reference.stats.lateUs.end());
            worstCents = std::max(worstCents, std::abs(ours.stats.cents));
            worstHeard = std::max(worstHeard, std::abs(ours.stats.heardCents));
            worstJitter = std::max(worstJitter, ours.stats.jitterUs);
        }
        worstLatency = std::max(worstLatency, ours.latencyMaxUs);
    }
    writeCsv(csvPath, results);

    std::printf("\ntargets (ours, scale notes 262-525 Hz):\n");
    verdict("every note within 1 cent", worstCents <= 1.0,
            "worst " + std::to_string(worstCents) + " cents (heard pitch: worst " +
                std::to_string(worstHeard) + ")");
    verdict("jitter (p99 - p50) at most 100 us", worstJitter <= 100.0,
            "worst " + std::to_string(static_cast<int>(worstJitter)) + " us");
    // Judged where 525 Hz is played, from rounds of their own.
    if (std::find(frequencies.begin(), frequencies.end(), 525) != frequencies.end()) {
        const CpuRatio cpu = cpuRatioAt525(seconds);
        verdict("at most 1% of one core at 525 Hz", cpu.oursPercent <= 1.0,
                std::to_string(cpu.oursPercent) + " %, the median of the CPU ratio's rounds");
        char figure[128];
        std::snprintf(figure, sizeof figure, "%.2fx, the median of %d rounds in turn (medians %.2f %% and %.2f %%)",
                      cpu.ratio, kCpuRounds, cpu.oursPercent, cpu.timerPercent);
        verdict("CPU at 525 Hz at most 1.2x the bare timer's", cpu.ratio > 0 && cpu.ratio <= 1.2, figure);
    }
    verdict("new frequency on the pin within 1 ms", worstLatency <= 1000.0,
            "worst " + std::to_string(static_cast<int>(worstLatency)) + " us (all frequencies)");
    printContentionRows(seconds);
    printPwmRows(options->pwmChip, seconds);
    printSoundRows(options->soundDevice, seconds);
    const std::string latenessPath = csvPath.substr(0, csvPath.rfind(".csv")) + "_lateness.csv";
    writeLatenessCsv(latenessPath, {"ours", "reference (relative sleep)", "timer floor"}, {oursLateUs, referenceLateUs, floorLateUs});
    std::printf("\nCSV: %s, %s\n", csvPath.c_str(), latenessPath.c_str());
    plot(results, latenessPath, options->pngPath);
    return 0;
}
