#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "shared/bounded_queue.hpp"
#include "traces/trace.hpp"

namespace gpio {

// Hands edges to a trace's encoder on a thread of its own, so that no edge
// on a pin waits for a slow disk, a FIFO's reader or the rendering of a long
// silence. Edges are written in the order they came. A pin's thread only
// puts its edge in a queue of fixed size: it takes no lock, allocates
// nothing and writes nothing, so a stalled reader never holds up a tone.
class TraceWriter : public Trace {
public:
    // Edges waiting beyond this mean the file cannot keep up: the recording
    // ends with a line rather than the memory growing without bound.
    static constexpr std::size_t kMaxBacklog = 1 << 16;

    TraceWriter(std::string path, std::unique_ptr<Trace> encoder);
    // Writes every edge handed in so far, then stops the thread.
    ~TraceWriter() override;

    // Waits until every edge handed in so far is written, or the limit has
    // passed (a FIFO whose reader stalls); says which.
    bool drain(Clock::duration limit);

    TraceWriter(const TraceWriter&) = delete;
    TraceWriter& operator=(const TraceWriter&) = delete;

    void edge(int pin, Level level, Clock::time_point when) override;

    const std::string& path() const { return path_; }

private:
    struct Record {
        int pin = 0;
        Level level = Level::Low;
        Clock::time_point when;
    };

    void run();
    // Writes what is queued; false when there was nothing.
    bool writeQueued();
    // Whether the writer has something to do before it sleeps.
    bool due() const;
    void wakeWriter();

    std::string path_;
    std::unique_ptr<Trace> encoder_;

    BoundedQueue<Record> queue_{kMaxBacklog};
    // 32 bits, compared by their difference: lock-free on every Pi, the
    // ARMv6 too, which has no 64-bit atomics of its own.
    std::atomic<std::uint32_t> handedIn_{0};
    std::atomic<std::uint32_t> writtenOut_{0};
    std::atomic<bool> overflowed_{false};  // recording stopped; the writer reports it
    bool reported_ = false;                // the writer's
    std::atomic<bool> stop_{false};
    std::atomic<std::uint32_t> asleep_{0};   // 1 while the writer sleeps on it
    std::atomic<std::uint32_t> batches_{0};  // counts what was written; drain sleeps on it

    std::thread thread_;  // last: starts once all above is ready
};

}  // namespace gpio
