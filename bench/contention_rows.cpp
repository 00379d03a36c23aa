#include "contention_rows.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <vector>

#include "process_usage.hpp"
#include "shared/clock.hpp"
#include "shared/error.hpp"
#include "shared/pin.hpp"
#include "shared/sleep.hpp"
#include "shared/unique_fd.hpp"
#include "tone/realtime.hpp"
#include "tone/tone_generator.hpp"
#include "traces/open_trace.hpp"
#include "traces/traced_pin.hpp"

using namespace std::chrono_literals;
using gpio::Clock;

namespace {

constexpr int kToneHz = 2000;
constexpr int kOtherHz = 1990;  // taking turns with kToneHz, a new note every millisecond
constexpr auto kNoteEvery = 1ms;
constexpr int kBusyLoops = 3;
constexpr int kTracedPin = 3;  // the tone's pin (GPIO 22), a wire of the VCD
constexpr auto kWarmUp = 200ms;  // before a row's span: the tone playing, the trace's pipe full
constexpr auto kLate = 1ms;
constexpr double kWithin = 1.5;  // the most a caller may take the tone beyond its figures alone
// Each row's seconds are cut into rounds, the rows taking turns, and a row is
// judged by its second-worst round, each gap taken as at least a half-period:
// now and then the kernel wakes the tone late, by 30 us to a few ms, on any
// row, and an edge less than a half-period late loses none. A tone held up by
// its callers is late by milliseconds in more than one round.
constexpr int kRounds = 5;
constexpr double kHalfPeriodUs = 5e5 / kToneHz;

enum class Pattern { Alone, SameNote, NewNote, StoppedReader };

struct RowSpec {
    const char* name;
    Pattern pattern;
};

constexpr RowSpec kRows[] = {
    {"alone", Pattern::Alone},
    {"same note, tight loop", Pattern::SameNote},
    {"new note every ms", Pattern::NewNote},
    {"trace, reader stopped", Pattern::StoppedReader},
};

// The times of a pin's edges, kept without a lock: after the generator's
// constructor sets its pin, the tone's thread is the only one that stamps, and
// the times are read once it has ended. The stamping thread is kept too, so
// that its CPU clock can be read while it runs.
class EdgeStamps {
public:
    // Every page is written here, so that none is first touched by the tone.
    explicit EdgeStamps(std::size_t capacity) : times_(capacity) {}

    void add(Clock::time_point at) {
        thread_.store(pthread_self(), std::memory_order_relaxed);
        if (count_ < times_.size()) times_[count_++] = at;
    }

    pthread_t thread() const { return thread_.load(std::memory_order_relaxed); }
    // Once the stamping thread has ended.
    std::vector<Clock::time_point> times() const {
        return {times_.begin(), times_.begin() + static_cast<std::ptrdiff_t>(count_)};
    }

private:
    std::vector<Clock::time_point> times_;
    std::size_t count_ = 0;
    std::atomic<pthread_t> thread_{pthread_self()};
};

// A simulated pin that stamps each level it is set to.
class StampPin : public gpio::Pin {
public:
    explicit StampPin(EdgeStamps& stamps) : stamps_(stamps) {}
    bool set(gpio::Level /*level*/) override {
        stamps_.add(Clock::now());
        return true;
    }

private:
    EdgeStamps& stamps_;
};

// Runs make() with the calling thread on cpu alone, so that every thread it
// starts runs there too (a new thread takes its starter's CPUs, and the tone's
// and the trace's threads are started inside the layer), then gives the
// calling thread its CPUs back.
template <class Make>
auto startedOn(int cpu, Make make) {
    cpu_set_t before;
    CPU_ZERO(&before);
    pthread_getaffinity_np(pthread_self(), sizeof before, &before);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    pthread_setaffinity_np(pthread_self(), sizeof one, &one);
    struct Restore {
        const cpu_set_t& cpus;
        ~Restore() { pthread_setaffinity_np(pthread_self(), sizeof cpus, &cpus); }
    } restore{before};
    return make();
}

// The last CPU this process may run on: the rows' core.
int rowsCpu() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0)
        for (int cpu = CPU_SETSIZE - 1; cpu >= 0; --cpu)
            if (CPU_ISSET(cpu, &allowed)) return cpu;
    return 0;
}

// Ordinary threads that never sleep: with them on the core, an ordinary
// thread preempted there waits for its turn behind them.
class BusyLoops {
public:
    explicit BusyLoops(int count) {
        try {
            for (int i = 0; i < count; ++i)
                threads_.emplace_back([this] {
                    while (!stop_.load(std::memory_order_relaxed)) {
                    }
                });
        } catch (...) {
            stop();
            throw;
        }
    }
    ~BusyLoops() { stop(); }

    BusyLoops(const BusyLoops&) = delete;
    BusyLoops& operator=(const BusyLoops&) = delete;

private:
    void stop() {
        stop_ = true;
        for (std::thread& t : threads_) t.join();
    }

    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

// An ordinary thread that takes one step after another until it is destroyed.
class Caller {
public:
    template <class Step>
    explicit Caller(Step step)
        : thread_([this, step]() mutable {
              while (!stop_.load(std::memory_order_relaxed)) step();
          }) {}
    ~Caller() {
        stop_ = true;
        thread_.join();
    }

    Caller(const Caller&) = delete;
    Caller& operator=(const Caller&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;  // last: starts once stop_ is ready
};

// A trace into a FIFO whose reader opened it and never reads: a reader that
// has stopped. The pipe is cut to one page, so that it is full after a few
// hundred edges and the trace's writer waits on it from then on. The reader
// goes before the writer does, or the writer would wait for ever; that write
// fails, and the trace reports it in one line.
class StoppedReader {
public:
    StoppedReader() : dir_(), fifo_(dir_.path() + "/trace.vcd") {
        if (mkfifo(fifo_.c_str(), 0600) != 0)
            throw gpio::Error(fifo_, "cannot make the FIFO", errno, "set TMPDIR to a writable directory");
        reader_ = gpio::UniqueFd(::open(fifo_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        if (!reader_) throw gpio::Error(fifo_, "cannot open the FIFO", errno, "set TMPDIR to a local directory");
        ::fcntl(reader_.get(), F_SETPIPE_SZ, 4096);  // else 64 KiB, full after a second or so
        writer_ = gpio::openTrace(fifo_, gpio::TraceFormat::Vcd);
    }
    ~StoppedReader() { reader_ = gpio::UniqueFd(); }

    StoppedReader(const StoppedReader&) = delete;
    StoppedReader& operator=(const StoppedReader&) = delete;

    std::shared_ptr<gpio::Trace> trace() const { return writer_; }

private:
    // A directory of the process's own, removed with all in it.
    class TempDir {
    public:
        TempDir() : path_((std::filesystem::temp_directory_path() / "tone_bench.XXXXXX").string()) {
            if (!mkdtemp(path_.data()))
                throw gpio::Error(path_, "cannot make a directory", errno, "set TMPDIR to a writable directory");
        }
        ~TempDir() {
            std::error_code ignored;
            std::filesystem::remove_all(path_, ignored);
        }
        TempDir(const TempDir&) = delete;
        TempDir& operator=(const TempDir&) = delete;
        const std::string& path() const { return path_; }

    private:
        std::string path_;
    };

    TempDir dir_;
    std::string fifo_;
    gpio::UniqueFd reader_;
    std::shared_ptr<gpio::TraceWriter> writer_;
};

struct NoteAsked {
    Clock::time_point at;
    int hz;
};

struct Figures {
    double worstGapUs = 0;  // beyond the half-period
    long late = 0;
    long made = 0;
    double due = 0;
    double cpuPercent = 0;
};

// The second-highest of values, or the only one: a single stray value does
// not move it.
double secondHighest(std::vector<double> values) {
    if (values.size() < 2) return values.empty() ? 0.0 : values.front();
    std::nth_element(values.begin(), values.begin() + 1, values.end(), std::greater<>());
    return values[1];
}

// A row's rounds together: their worst gap, their sums and mean CPU, and the
// second-highest of the rounds' worst gaps and of their late edges.
struct RowFigures {
    Figures all;
    double secondGapUs = 0;
    double secondLate = 0;
};

RowFigures together(const std::vector<Figures>& rounds) {
    RowFigures f;
    std::vector<double> gaps;
    std::vector<double> late;
    for (const Figures& round : rounds) {
        f.all.worstGapUs = std::max(f.all.worstGapUs, round.worstGapUs);
        f.all.late += round.late;
        f.all.made += round.made;
        f.all.due += round.due;
        f.all.cpuPercent += round.cpuPercent / static_cast<double>(rounds.size());
        gaps.push_back(round.worstGapUs);
        late.push_back(static_cast<double>(round.late));
    }
    f.secondGapUs = secondHighest(gaps);
    f.secondLate = secondHighest(late);
    return f;
}

// Judges each interval between two edges in [from, to) against the half-period
// of the note asked last before the interval began: a new note starts with an
// edge, so its change only shortens an interval. A note asked within the span
// is due its first edge at once and one each half-period after, until the next.
Figures judge(const std::vector<Clock::time_point>& edges, const std::vector<NoteAsked>& notes,
              Clock::time_point from, Clock::time_point to) {
    const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
    Figures f;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const Clock::time_point start = std::max(notes[i].at, from);
        const Clock::time_point end = i + 1 < notes.size() ? std::min(notes[i + 1].at, to) : to;
        if (end <= start) continue;
        const double halves = 2.0 * notes[i].hz * seconds(end - start);
        f.due += notes[i].at >= from ? std::ceil(halves) : halves;
    }
    std::size_t note = 0;
    const Clock::time_point* previous = nullptr;
    for (const Clock::time_point& at : edges) {
        if (at < from || at >= to) continue;
        ++f.made;
        if (previous) {
            while (note + 1 < notes.size() && notes[note + 1].at <= *previous) ++note;
            const double beyondUs = (seconds(at - *previous) - 0.5 / notes[note].hz) * 1e6;
            f.worstGapUs = std::max(f.worstGapUs, beyondUs);
            if (beyondUs > std::chrono::duration<double, std::micro>(kLate).count()) ++f.late;
        }
        previous = &at;
    }
    return f;
}

// An ordinary thread's calls into the tone, on the rows' core; none for the
// rows without a caller.
std::unique_ptr<Caller> startCaller(Pattern pattern, int cpu, gpio::Tone& tone, std::vector<NoteAsked>& notes) {
    if (pattern == Pattern::SameNote)
        return startedOn(cpu, [&] { return std::make_unique<Caller>([&tone] { tone.setFrequency(kToneHz); }); });
    if (pattern != Pattern::NewNote) return nullptr;
    return startedOn(cpu, [&] {
        // A millisecond after the last, never sooner: a caller that comes late
        // does not catch up with a burst of notes the tone could not all play.
        return std::make_unique<Caller>([&tone, &notes, hz = kToneHz]() mutable {
            gpio::sleepFor(kNoteEvery);
            hz = hz == kToneHz ? kOtherHz : kToneHz;
            notes.push_back({Clock::now(), hz});
            tone.setFrequency(hz);
        });
    });
}

Figures measureRow(Pattern pattern, int cpu, double seconds) {
    const double span = std::chrono::duration<double>(kWarmUp).count() + seconds + 1.0;
    // Two edges a period, and one more for each new note.
    EdgeStamps stamps(static_cast<std::size_t>(span * (2 * kToneHz + 1000)));
    std::vector<NoteAsked> notes;
    notes.reserve(static_cast<std::size_t>(span * 1000) + 1);

    // Destroyed in reverse: the caller stops, then the tone, the trace, the load.
    const auto load = startedOn(cpu, [] { return std::make_unique<BusyLoops>(kBusyLoops); });
    const auto trace = pattern == Pattern::StoppedReader
                           ? startedOn(cpu, [] { return std::make_unique<StoppedReader>(); })
                           : nullptr;
    std::unique_ptr<gpio::Pin> pin = std::make_unique<StampPin>(stamps);
    if (trace) pin = std::make_unique<gpio::TracedPin>(std::move(pin), kTracedPin, trace->trace());
    auto tone = startedOn(cpu, [&] { return std::make_unique<gpio::ToneGenerator>(std::move(pin)); });
    notes.push_back({Clock::now(), kToneHz});
    tone->setFrequency(kToneHz);
    auto caller = startCaller(pattern, cpu, *tone, notes);

    std::this_thread::sleep_for(kWarmUp);
    const pthread_t toneThread = stamps.thread();
    const Clock::time_point from = Clock::now();
    const double cpuFrom = threadCpuSeconds(toneThread);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double cpuTo = threadCpuSeconds(toneThread);
    const Clock::time_point to = Clock::now();
    caller.reset();
    tone.reset();

    Figures f = judge(stamps.times(), notes, from, to);
    f.cpuPercent = 100.0 * (cpuTo - cpuFrom) / std::chrono::duration<double>(to - from).count();
    return f;
}

// Whether the layer's timing threads get SCHED_FIFO here; where not, the layer
// has reported it once.
bool realtimeGranted() {
    // Asked while the probe still runs. (An atomic, not a future: the ARMv6's
    // C++ library has no futex-based futures.)
    std::atomic<bool> asked{false};
    std::thread probe = gpio::startTimingThread([&asked] {
        while (!asked) gpio::sleepFor(std::chrono::milliseconds(1));
    });
    int policy = SCHED_OTHER;
    sched_param param{};
    pthread_getschedparam(probe.native_handle(), &policy, &param);
    asked = true;
    probe.join();
    return policy == SCHED_FIFO;
}

}  // namespace

void printContentionRows(double seconds) {
    const int cpu = rowsCpu();
    std::printf("\ncallers beside a %d Hz tone, %.1f s a row in %d rounds, the rows taking turns; on CPU %d:\n"
                "the tone's thread (%s), the caller's, the trace's writer and %d busy loops.\n"
                "New notes take turns at %d and %d Hz. The stopped reader goes at each round's end:\n"
                "the trace's line about it on stderr is expected.\n",
                kToneHz, seconds, kRounds, cpu,
                realtimeGranted() ? "SCHED_FIFO" : "real-time refused: it shares the core", kBusyLoops, kToneHz,
                kOtherHz);
    std::printf("gap: the longest between two edges beyond the half-period, in us; late: edges over %lld ms late;\n"
                "each of all rounds, then 2nd: the second-highest of the rounds'; edges: made and due;\n"
                "cpu%%: the tone thread's, of one core; x alone: the 2nd gap / the tone alone's, each taken\n"
                "as at least %.0f us, the half-period: an edge less late than that loses none.\n"
                "The rows come once every round is done.\n\n",
                static_cast<long long>(kLate.count()), kHalfPeriodUs);
    std::printf("%-22s %9s %7s %6s %6s %7s %7s %6s %8s\n", "row", "gap", "2nd", "late", "2nd", "edges", "due", "cpu%",
                "x alone");
    std::fflush(stdout);

    // Round after round, each row in turn: what the machine does meanwhile
    // falls on every row alike.
    constexpr std::size_t kRowCount = std::size(kRows);
    std::array<std::vector<Figures>, kRowCount> rounds;
    std::array<std::string, kRowCount> failed;
    for (int round = 0; round < kRounds; ++round)
        for (std::size_t row = 0; row < kRowCount; ++row) {
            if (!failed[row].empty()) continue;
            try {
                rounds[row].push_back(measureRow(kRows[row].pattern, cpu, seconds / kRounds));
            } catch (const std::exception& e) {
                failed[row] = e.what();
            }
        }

    std::optional<RowFigures> alone;
    double worstRatio = 0;
    double worstGap = 0;
    double worstLate = 0;
    bool within = true;
    for (std::size_t row = 0; row < kRowCount; ++row) {
        if (!failed[row].empty()) {
            std::printf("%-22s (%s)\n", kRows[row].name, failed[row].c_str());
            within = false;
            continue;
        }
        const RowFigures f = together(rounds[row]);
        std::printf("%-22s %9.0f %7.0f %6ld %6.0f %7ld %7.0f %6.2f", kRows[row].name, f.all.worstGapUs,
                    f.secondGapUs, f.all.late, f.secondLate, f.all.made, f.all.due, f.all.cpuPercent);
        if (kRows[row].pattern == Pattern::Alone) {
            alone = f;
        } else if (alone) {
            const double ratio = std::max(f.secondGapUs, kHalfPeriodUs) / std::max(alone->secondGapUs, kHalfPeriodUs);
            std::printf(" %7.1fx", ratio);
            worstRatio = std::max(worstRatio, ratio);
            worstGap = std::max(worstGap, f.secondGapUs);
            worstLate = std::max(worstLate, f.secondLate);
            within = within && ratio <= kWithin && f.secondLate <= kWithin * alone->secondLate;
        }
        std::printf("\n");
    }
    if (alone) {
        char target[64];
        std::snprintf(target, sizeof target, "each caller within %.1fx the tone alone", kWithin);
        std::printf("  %-44s %-6s %.1fx: the 2nd gaps %.0f us against %.0f us alone, late edges %.0f against %.0f\n",
                    target, within ? "met" : "MISSED", worstRatio, worstGap, alone->secondGapUs, worstLate,
                    alone->secondLate);
    }
}
