/*
 * Wraps a pin so that each level it actually makes reaches a shared trace under the given number,
 * stamped just after the set; maintenance passes straight through.
 */
#pragma once

#include <memory>
#include <utility>

#include "shared/clock.hpp"
#include "shared/pin.hpp"
#include "traces/trace.hpp"

namespace gpio {

// Records every level that the pin it wraps takes.
class TracedPin : public Pin {
public:
    TracedPin(std::unique_ptr<Pin> inner, int number, std::shared_ptr<Trace> trace)
        : inner_(std::move(inner)), number_(number), trace_(std::move(trace)) {}

    bool set(Level level) override {
        // A failed set reaches no trace and returns false.
        if (!inner_->set(level)) return false;
        trace_->edge(number_, level, Clock::now());
        return true;
    }

    void maintain() override { inner_->maintain(); }

private:
    std::unique_ptr<Pin> inner_;
    int number_;
    std::shared_ptr<Trace> trace_;
};

}  // namespace gpio
