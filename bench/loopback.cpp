/*
 * Measures the tone at a real pin: each note is played on the tone pin through the chosen backend
 * (or, when listening, nothing is played), and its edges are read back on another GPIO line by the
 * kernel's timestamps. runLoopback checks the set-up, opens the line and the tone, then calls
 * measureNote once per note, in order. measureNote turns each note's edges into a result row, or
 * throws WrongSetUp with a one-line hint when the wiring or the signal is wrong. runLoopback
 * prints that hint and returns 1; otherwise the rows go to the CSV, the lateness CSV and the
 * picture.
 */
#include "loopback.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <memory>

#include "backends/backend.hpp"
#include "backends/chip_backend.hpp"
#include "edge_line.hpp"
#include "edge_stats.hpp"
#include "layer/open_tone.hpp"
#include "process_usage.hpp"
#include "results.hpp"
#include "scale_notes.hpp"
#include "shared/error.hpp"
#include "shared/pin_map.hpp"

using namespace std::chrono_literals;
using gpio::Clock;

namespace {

constexpr int kTonePin = 3;  // the program's
// Both are resolved at compile time, so a lookup that comes back empty fails the build rather than
// the run.
constexpr int kToneGpio = *gpio::broadcomGpio(kTonePin);
constexpr int kToneHeader = *gpio::headerPin(kToneGpio);

std::string toneLine() { return "GPIO" + std::to_string(kToneGpio); }
std::string toneAt() { return toneLine() + " (header pin " + std::to_string(kToneHeader) + ")"; }
std::string toneWire() { return "pin " + std::to_string(kToneHeader); }
// As the kernel tells it: the layer plays through a kernel PWM that holds the
// tone's line, and holds the line itself for a thread.
std::string toneTimedBy() {
    const std::vector<gpio::GpioChip> chips = gpio::openGpioChips();
    const auto line = gpio::findNamedLine(chips, toneLine());
    const auto holder = line ? line->chip->holder(line->offset) : std::nullopt;
    // The answer is "pwm" only when a consumer other than this program holds the line. A line that
    // is not found, or is held by this program or by nobody, counts as "thread".
    return holder && *holder != gpio::programConsumer() ? "pwm" : "thread";
}

constexpr auto kNoEdge = 1s;
// Past the change of note before measuring, and how often the reader wakes.
constexpr auto kSettle = 100ms;
constexpr auto kBatch = 20ms;
// A quarter tone: the next note up or down is 100 cents away, so a signal
// further off than this is not the note.
constexpr double kWrongCents = 50;

struct WrongSetUp {
    std::string line;
};

std::string hzText(double hz) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f Hz", hz);
    return text;
}

// "pin 16" for a header line, else the line's name.
std::string wireEnd(const EdgeLine& line) {
    const auto header = line.headerPin();
    return header ? "pin " + std::to_string(*header) : line.name();
}

Result measureNote(EdgeLine& line, gpio::Tone* tone, const std::string& timing, int hz, double seconds) {
    // Edges from before this note (the last note's, or a stray signal) are dropped, so the first
    // edge read belongs to the new note.
    line.drain();
    const auto asked = Clock::now();
    if (tone) tone->setFrequency(hz);
    // Edges in the settle window serve only the reaction time and are otherwise discarded; the
    // measurement starts after them.
    std::vector<EdgeRecorder::Edge> first = line.readUntil(asked + kSettle, kBatch);
    // If nothing came in the first 100 ms, this waits until a second after the request before
    // calling the wiring wrong.
    if (first.empty()) first = line.readUntil(asked + kNoEdge, kBatch);
    if (first.empty()) {
        if (!tone) throw WrongSetUp{"no edge on " + line.described() + " within a second; is the signal wired to it and playing?"};
        throw WrongSetUp{"no edge on " + line.described() + " within a second of playing " + std::to_string(hz) +
                         " Hz on " + toneAt() + "; is " + toneWire() + " wired to " + wireEnd(line) + "?"};
    }
    // Reaction runs from the request to the first edge; when listening nothing was requested, so
    // it is 0.
    const double reactUs = tone ? std::chrono::duration<double, std::micro>(first.front().at - asked).count() : 0.0;

    // The whole process's CPU over the measurement window, handed to analyse.
    const ProcessUsage before = processUsage();
    const std::vector<EdgeRecorder::Edge> edges =
        line.readUntil(Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)), kBatch);
    const ProcessUsage after = processUsage();
    // Fewer than three edges in the window means the signal stopped after the settle edges had
    // arrived.
    if (edges.size() < 3) {
        throw WrongSetUp{"the edges on " + line.described() + " stopped within " + std::to_string(hz) +
                         " Hz's measurement; check the wire"};
    }
    const ToneStats stats = analyse(edges, hz, after.cpuSeconds - before.cpuSeconds);
    // Another signal is off both in its mean and in its typical period; a
    // jittery or stalled note keeps at least one of them.
    if (std::min(std::abs(stats.cents), std::abs(stats.heardCents)) > kWrongCents) {
        // Example: asking 440 Hz while 466 Hz arrives is about 100 cents off on both measures, so
        // it is rejected. Stalls that drag the mean to 410 Hz (about 122 cents flat) still pass
        // while the pitch heard between stalls stays within 50 cents.
        const std::string heard = hzText(stats.meanHz);
        if (!tone) throw WrongSetUp{"edges on " + line.described() + " at " + heard + ", not " + std::to_string(hz) +
                                    " Hz; play that note, or give the signal's frequency with --hz"};
        throw WrongSetUp{"edges on " + line.described() + " at " + heard + " while " + toneAt() + " plays " +
                         std::to_string(hz) + " Hz: the wire carries another signal; move it to " + toneWire()};
    }
    // The one reaction time fills both reaction fields, since a note has only one.
    return {timing, hz, stats, reactUs, reactUs};
}

}  // namespace

// Returns 0 after every note is printed, written and plotted, and 1 after a set-up or gpio error,
// reported in one line on standard error. Any other exception leaves the function.
int runLoopback(const Options& o) {
    std::vector<int> notes = o.frequencies;
    // Without --hz, the scale's notes are used, in their order.
    if (notes.empty()) notes.assign(std::begin(kScaleHz), std::end(kScaleHz));
    try {
        // Playing and reading on one line cannot loop back; listening on it is allowed, since
        // nothing plays there.
        if (o.loopbackLine == toneLine() && !o.listen) {
            throw WrongSetUp{toneLine() + " is the tone's own line; wire " + toneWire() +
                             " to a free pin and name that pin's line, e.g. GPIO23 (pin 16)"};
        }
        EdgeLine line(o.loopbackLine);
        // Declared before tone, so the tone, opened on *backend, is destroyed first.
        std::unique_ptr<gpio::Backend> backend;
        std::unique_ptr<gpio::Tone> tone;
        std::string timing = "listened";
        if (!o.listen) {
            gpio::Settings settings = gpio::Settings::fromEnvironment();
            settings.trace.clear();  // the benchmark records the pin itself
            backend = gpio::chooseBackend(settings).backend;
            tone = gpio::openTone(*backend, kTonePin, nullptr, gpio::toneTiming(settings.tone));
            // Asked of the kernel after the tone is open, so the layer's claim on the line is
            // already visible.
            timing = toneTimedBy();
        }
        std::printf("tone at the pin: %.1f s a note, %s, read back on %s by the kernel's edge timestamps, on %s\n",
                    o.seconds, o.listen ? "played by another source" : ("played on " + toneAt() + " timed by the " + timing).c_str(),
                    line.described().c_str(), machine().c_str());
        printTableHead();
        std::vector<Result> results;
        std::vector<double> lateUs;
        for (int hz : notes) {
            results.push_back(measureNote(line, tone.get(), timing, hz, o.seconds));
            printRow(results.back(), nullptr);
            std::fflush(stdout);
            // Every note's lateness samples are pooled into one series for the lateness CSV.
            lateUs.insert(lateUs.end(), results.back().stats.lateUs.begin(), results.back().stats.lateUs.end());
        }
        // Checked once after all notes, because a loss anywhere affects the whole run.
        if (line.lost() > 0) {
            std::printf("%llu edges were lost: the reader fell behind the kernel's buffer, and the figures are off\n",
                        static_cast<unsigned long long>(line.lost()));
        }
        writeCsv(o.csvPath, results);
        // Example: tone_bench.csv gives tone_bench_lateness.csv; a path without .csv is kept
        // whole, so out gives out_lateness.csv.
        const std::string latenessPath = o.csvPath.substr(0, o.csvPath.rfind(".csv")) + "_lateness.csv";
        writeLatenessCsv(latenessPath, {timing + " at the pin"}, {lateUs});
        std::printf("\nCSV: %s, %s\n", o.csvPath.c_str(), latenessPath.c_str());
        plot(results, latenessPath, o.pngPath);
        return 0;
    } catch (const WrongSetUp& wrong) {
        std::fprintf(stderr, "tone_bench: %s\n", wrong.line.c_str());
    } catch (const gpio::Error& e) {
        std::fprintf(stderr, "tone_bench: %s\n", e.what());
    }
    return 1;
}
