#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/gpio.h>
#include <memory>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

#include "backends/line_request.hpp"
#include "tone/tone_generator.hpp"
#include "traces/trace.hpp"
#include "traces/traced_pin.hpp"

using gpio::Level;

namespace {

struct CountingTrace : gpio::Trace {
    void edge(int, Level, gpio::Clock::time_point) override { ++edges; }
    int edges = 0;
};

std::size_t linesIn(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

// The errno the line's ioctl meets on fd: the kernel's, or an emulator's
// own for an ioctl it does not know (QEMU 10's user mode ENOTTY, 7.2's ENOSYS).
int setValuesErrno(int fd) {
    gpio_v2_line_values values{};
    return ::ioctl(fd, GPIO_V2_LINE_SET_VALUES_IOCTL, &values) != 0 ? errno : 0;
}

// Passes every level on and counts it, made or not.
struct CountingPin : gpio::Pin {
    CountingPin(std::unique_ptr<gpio::Pin> inner, std::atomic<int>& sets) : inner(std::move(inner)), sets(sets) {}
    bool set(Level level) override {
        ++sets;
        return inner->set(level);
    }
    void maintain() override { inner->maintain(); }
    std::unique_ptr<gpio::Pin> inner;
    std::atomic<int>& sets;
};

}  // namespace

// A line that fails on every edge reports each cause once, again when the
// failure has lasted, and no edge it never made reaches the trace.
TEST(LineRequest, EachCauseOfAFailingLineIsReportedOnceAndNothingIsTraced) {
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const int firstErr = setValuesErrno(fd);
    ASSERT_NE(firstErr, 0);
    const auto trace = std::make_shared<CountingTrace>();
    gpio::TracedPin pin(std::make_unique<gpio::LineRequest>(gpio::UniqueFd(fd), "GPIO22"), 22, trace);
    const auto edges = [&] {
        for (int i = 0; i < 50; ++i) EXPECT_FALSE(pin.set(i % 2 ? Level::High : Level::Low));
        pin.maintain();
    };

    testing::internal::CaptureStderr();
    edges();
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    edges();
    const int path = ::open("/dev/null", O_PATH | O_CLOEXEC);  // EBADF for the ioctl: another cause
    ASSERT_GE(path, 0);
    const bool anotherCause = setValuesErrno(path) == EBADF;
    ASSERT_EQ(::dup2(path, fd), fd);
    ::close(path);
    edges();
    const std::string said = testing::internal::GetCapturedStderr();

    EXPECT_EQ(linesIn(said), anotherCause ? 3u : 2u) << said;
    EXPECT_NE(said.find(std::string("GPIO22: cannot set the level: ") + std::strerror(firstErr)), std::string::npos)
        << said;
    EXPECT_NE(said.find("for a second now"), std::string::npos) << said;
    if (anotherCause) {
        EXPECT_NE(said.find("Bad file descriptor"), std::string::npos) << said;
    }
    EXPECT_EQ(trace->edges, 0);
}

// Reporting is left to an ordinary thread: with standard error a full pipe
// that nobody reads when a new cause comes (the failure has lasted a
// second), a line failing on every edge still gets every edge.
TEST(LineRequest, AFailingLineNeverHoldsUpTheToneWhileStandardErrorIsBlocked) {
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::atomic<int> sets{0};
    const auto failingSince = std::chrono::steady_clock::now();
    testing::internal::CaptureStderr();
    gpio::ToneGenerator tone(
        std::make_unique<CountingPin>(std::make_unique<gpio::LineRequest>(gpio::UniqueFd(fd), "GPIO22"), sets));
    tone.setFrequency(1000);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the first cause, reported
    int pipe[2];
    ASSERT_EQ(::pipe2(pipe, O_CLOEXEC | O_NONBLOCK), 0);
    const std::string block(4096, 'x');
    while (::write(pipe[1], block.data(), block.size()) > 0) {
    }
    ASSERT_EQ(::fcntl(pipe[1], F_SETFL, 0), 0);  // a write now waits for a reader
    const int captured = ::dup(STDERR_FILENO);
    ::dup2(pipe[1], STDERR_FILENO);

    std::this_thread::sleep_until(failingSince + std::chrono::milliseconds(1300));
    const int before = sets;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const int after = sets;
    ::dup2(captured, STDERR_FILENO);
    ::close(captured);
    std::string read(65536, '\0');
    while (::read(pipe[0], read.data(), read.size()) > 0) {
    }  // frees the reporter's write
    tone.setFrequency(0);
    testing::internal::GetCapturedStderr();
    ::close(pipe[0]);
    ::close(pipe[1]);
    // 600 edges are due: a tone held by the report makes none.
    EXPECT_GT(after - before, 20);
}
