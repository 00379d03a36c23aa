#include "traces/trace_writer.hpp"

#include <utility>

#include "shared/error.hpp"
#include "shared/futex.hpp"
#include "shared/layer_thread.hpp"

namespace gpio {

TraceWriter::TraceWriter(std::string path, std::unique_ptr<Trace> encoder)
    : path_(std::move(path)), encoder_(std::move(encoder)), thread_(startLayerThread([this] { run(); })) {}

TraceWriter::~TraceWriter() {
    stop_ = true;
    wakeWriter();
    thread_.join();
}

void TraceWriter::edge(int pin, Level level, Clock::time_point when) {
    if (overflowed_.load(std::memory_order_relaxed)) return;
    if (queue_.push({pin, level, when})) {
        ++handedIn_;
    } else {
        overflowed_ = true;
    }
    wakeWriter();
}

// The writer sets asleep_ and then looks at the queue; a pin's thread puts
// its edge in and then looks at asleep_. The fences order each one's store
// before its look, so at least one of them sees the other.
void TraceWriter::wakeWriter() {
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (asleep_.load(std::memory_order_relaxed) != 0 && asleep_.exchange(0) != 0) futexWake(asleep_);
}

bool TraceWriter::drain(Clock::duration limit) {
    const std::uint32_t handed = handedIn_;
    // The writer may count an edge before its pusher does: written can pass handed.
    const auto allWritten = [&] { return static_cast<std::int32_t>(writtenOut_ - handed) >= 0; };
    const Clock::time_point deadline = Clock::now() + limit;
    for (;;) {
        const std::uint32_t seen = batches_;
        if (allWritten()) return true;
        if (!futexWaitUntil(batches_, seen, deadline)) return allWritten();
    }
}

bool TraceWriter::due() const { return !queue_.empty() || stop_ || (overflowed_ && !reported_); }

void TraceWriter::run() {
    for (;;) {
        while (writeQueued()) {
        }
        if (overflowed_ && !reported_) {
            reported_ = true;
            report(Error(path_, "the trace cannot keep up, recording stops here", 0,
                         "trace to a faster disk, or keep the FIFO's reader reading"));
        }
        if (stop_ && queue_.empty()) return;  // all is written
        asleep_ = 1;
        std::atomic_thread_fence(std::memory_order_seq_cst);
        if (due()) {
            asleep_ = 0;
            continue;
        }
        futexWaitUntil(asleep_, 1);
    }
}

bool TraceWriter::writeQueued() {
    // In batches, so that drain sees progress while edges keep coming.
    constexpr std::uint32_t kBatch = 1024;
    std::uint32_t written = 0;
    while (written < kBatch) {
        const auto r = queue_.pop();
        if (!r) break;
        encoder_->edge(r->pin, r->level, r->when);
        ++written;
    }
    if (written == 0) return false;
    writtenOut_ += written;
    ++batches_;
    futexWake(batches_);
    return true;
}

}  // namespace gpio
