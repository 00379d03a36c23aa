#pragma once

#include <mutex>
#include <optional>
#include <pthread.h>
#include <vector>

#include "process_usage.hpp"
#include "shared/clock.hpp"
#include "traces/trace.hpp"

// A trace kept in memory. It runs on the tone's own thread, so it also
// learns that thread, whose CPU clock the benchmark then reads.
class EdgeRecorder : public gpio::Trace {
public:
    struct Edge {
        gpio::Clock::time_point at;
        gpio::Level level;
    };

    void edge(int /*pin*/, gpio::Level level, gpio::Clock::time_point when) override {
        std::lock_guard<std::mutex> lock(mutex_);
        thread_ = pthread_self();  // the latest: the first edge may come from the constructor's
        edges_.push_back({when, level});
    }

    // The CPU time so far of the thread that makes the edges.
    double threadCpuSeconds() {
        std::lock_guard<std::mutex> lock(mutex_);
        return thread_ ? ::threadCpuSeconds(*thread_) : 0.0;
    }

    std::vector<Edge> take() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<Edge> taken;
        taken.swap(edges_);
        taken.reserve(100000);
        edges_.reserve(100000);
        return taken;
    }

private:
    std::mutex mutex_;
    std::vector<Edge> edges_;
    std::optional<pthread_t> thread_;  // none before the first edge
};
