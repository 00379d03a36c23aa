#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <fcntl.h>
#include <linux/gpio.h>
#include <memory>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

#include "backends/line_request.hpp"
#include "traces/trace.hpp"
#include "traces/traced_pin.hpp"

using gpio::Level;

namespace {

struct CountingTrace : gpio::Trace {
    void edge(int, Level, gpio::Clock::time_point) override { ++edges; }
    int edges = 0;
};

std::size_t linesIn(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

}  // namespace

// A line that fails on every edge says so once per cause, says again when
// the failure has lasted, and no edge it never made reaches the trace.
TEST(LineRequest, EachCauseOfAFailingLineIsSaidOnceAndNothingIsTraced) {
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);  // ENOTTY for the ioctl
    ASSERT_GE(fd, 0);
    const auto trace = std::make_shared<CountingTrace>();
    gpio::TracedPin pin(std::make_unique<gpio::LineRequest>(gpio::UniqueFd(fd), "GPIO22"), 22, trace);
    const auto edges = [&] {
        for (int i = 0; i < 50; ++i) EXPECT_FALSE(pin.set(i % 2 ? Level::High : Level::Low));
    };

    testing::internal::CaptureStderr();
    edges();
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    edges();
    const int path = ::open("/dev/null", O_PATH | O_CLOEXEC);  // EBADF for the ioctl: another cause
    ASSERT_GE(path, 0);
    // QEMU's user mode answers every ioctl it does not know with ENOTTY.
    gpio_v2_line_values values{};
    const bool anotherCause = ::ioctl(path, GPIO_V2_LINE_SET_VALUES_IOCTL, &values) != 0 && errno == EBADF;
    ASSERT_EQ(::dup2(path, fd), fd);
    ::close(path);
    edges();
    const std::string said = testing::internal::GetCapturedStderr();

    EXPECT_EQ(linesIn(said), anotherCause ? 3u : 2u) << said;
    EXPECT_NE(said.find("GPIO22: cannot set the level: Inappropriate ioctl"), std::string::npos) << said;
    EXPECT_NE(said.find("for a second now"), std::string::npos) << said;
    if (anotherCause) {
        EXPECT_NE(said.find("Bad file descriptor"), std::string::npos) << said;
    }
    EXPECT_EQ(trace->edges, 0);
}
