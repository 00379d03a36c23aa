#pragma once

#include <array>
#include <mutex>
#include <string>
#include <utility>

#include "shared/error.hpp"

namespace gpio {

// Reports each distinct fault once, however often it recurs: a fault on every
// edge must be one line, yet a new cause (another errno, another file) must
// not hide behind the first. The last few causes are remembered, so memory
// stays bounded whatever a caller keeps trying. Threads may share one.
class ReportedOnce {
public:
    ReportedOnce() = default;
    // Moved with its owner, before any thread shares it.
    ReportedOnce(ReportedOnce&& other) noexcept : said_(std::move(other.said_)), next_(other.next_) {}

    void say(const Error& error) {
        const std::string line = error.what();
        const std::lock_guard<std::mutex> lock(mutex_);
        for (const std::string& said : said_)
            if (said == line) return;
        said_[next_] = line;
        next_ = (next_ + 1) % said_.size();
        report(error);
    }

private:
    std::mutex mutex_;
    std::array<std::string, 16> said_;
    std::size_t next_ = 0;
};

}  // namespace gpio
