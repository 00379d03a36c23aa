/*
 * Runs the scale program and the trace writers under hostile conditions and checks that the traces
 * stay readable: a closed standard error, a FIFO reader that stalls and then leaves, kills at
 * random moments, a file size limit in place of a full disk, and a symlink to a locked device.
 * Child runs are built by tracedProgram, which selects the simulated backend and points GPIO_TRACE
 * at a scratch path. The other tests drive gpio::openTrace or gpio::VcdTrace inside this process
 * and check standard error as captured by GoogleTest. Each test removes its scratch file before
 * its expectations are checked.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <csignal>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/child.hpp"
#include "support/vcd.hpp"
#include "support/wav.hpp"
#include "traces/open_trace.hpp"
#include "traces/vcd_trace.hpp"

using namespace std::chrono_literals;
using testing_support::scratchPath;

namespace {

// Unsetting GPIO_CHIP keeps any value in the test's own environment from reaching the child.
testing_support::RunOptions tracedProgram(const std::string& trace) {
    testing_support::RunOptions options;
    options.argv = testing_support::programCommand(SCALE_PROGRAM);
    options.env = {"GPIO_BACKEND=sim", "GPIO_TRACE=" + trace};
    options.unset = {"GPIO_CHIP"};
    return options;
}

}  // namespace

// The shell closes descriptor 2 before exec, so the child's first open can be handed descriptor 2;
// a complete trace with more than ten edges shows the notice did not go into it.
TEST(TraceSafety, AClosedStandardStreamNeverSharesTheTracesDescriptor) {
    const std::string path = scratchPath("closed.vcd");
    auto options = tracedProgram(path);
    // The layer's own notice goes to standard error: it must not land in the trace.
    options.argv.insert(options.argv.begin(), {"/bin/sh", "-c", "exec \"$@\" 2>&-", "sh"});
    // Until it has traced a few notes' edges, however long it takes to start
    // (over a second under QEMU's user mode on a busy machine).
    options.limit = 60s;
    options.done = [&] {
        try {
            return testing_support::readVcd(path, "pin3").edges.size() > 10;
        } catch (const std::exception&) {
            return false;  // a line half written
        }
    };
    testing_support::run(options);
    const auto vcd = testing_support::readVcd(path, "pin3");
    std::remove(path.c_str());
    EXPECT_TRUE(vcd.complete);
    EXPECT_GT(vcd.edges.size(), 10u);
}

TEST(TraceSafety, AStalledThenVanishedReaderNeitherHoldsBackEdgesNorKills) {
    const std::string fifo = scratchPath("stalled.vcd");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A reader has to be open first, because opening a FIFO for writing with no reader blocks or
    // fails; O_NONBLOCK lets this open return while there is still no writer.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    testing::internal::CaptureStderr();
    auto trace = gpio::openTrace(fifo, gpio::TraceFormat::Vcd);
    // Far more than a pipe holds: each call would block if it wrote itself.
    const auto start = gpio::Clock::now();
    for (int i = 0; i < 20000; ++i)
        trace->edge(3, i % 2 ? gpio::Level::High : gpio::Level::Low, start + std::chrono::microseconds(i));
    close(reader);  // gone without reading: SIGPIPE must not end this process
    trace.reset();
    const std::string err = testing::internal::GetCapturedStderr();
    std::remove(fifo.c_str());
    // The trace has to report the broken pipe on standard error rather than end the process, and
    // this captured message is the only evidence of that.
    EXPECT_NE(err.find("its reader has gone"), std::string::npos) << err;
}

TEST(TraceSafety, KilledAtRandomMomentsEveryTraceIsValid) {
    // The seed is new on each run, printed, and attached to every failure by SCOPED_TRACE, so a
    // failing kill moment can be run again.
    const unsigned seed = std::random_device()();
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> moment(50, 800);
    std::printf("random seed %u\n", seed);
    for (const std::string ending : {".vcd", ".wav"}) {
        const std::string path = scratchPath("killed" + ending);
        for (int i = 0; i < 20; ++i) {
            std::remove(path.c_str());
            auto options = tracedProgram(path);
            options.limit = std::chrono::milliseconds(moment(random));
            options.terminal = false;
            testing_support::run(options);
            SCOPED_TRACE("seed " + std::to_string(seed) + ", killed after " +
                         std::to_string(options.limit.count()) + " ms");
            // No file, or an empty one: killed before the trace began.
            std::error_code ec;
            if (std::filesystem::file_size(path, ec) == 0 || ec) continue;
            if (ending == ".vcd") {
                EXPECT_TRUE(testing_support::readVcd(path, "pin3").complete);
            } else {
                const auto wav = testing_support::readWav(path);
                EXPECT_TRUE(wav.valid) << wav.problem;
            }
        }
        std::remove(path.c_str());
    }
}

TEST(TraceSafety, AFullDiskEndsTheVcdAtARecordBoundary) {
    const std::string path = scratchPath("full.vcd");
    // A file size limit fails writes as a full disk does, part way through one.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // SIGXFSZ is ignored so that a write past the limit fails with an error instead of killing the
    // test process; the limit and the handler are both restored after the trace is destroyed.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 4001;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    testing::internal::CaptureStderr();
    {
        gpio::VcdTrace vcd(path);
        const auto start = gpio::Clock::now();
        for (int i = 0; i < 2000; ++i)
            vcd.edge(3, i % 2 ? gpio::Level::High : gpio::Level::Low, start + std::chrono::microseconds(i * 997));
    }
    const std::string err = testing::internal::GetCapturedStderr();
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    const std::string text = testing_support::fileContents(path);
    const bool complete = testing_support::readVcd(path, "pin3").complete;
    std::remove(path.c_str());
    // More than 3000 bytes shows the trace kept writing until it was near the 4001-byte limit and
    // did not stop early; 2000 edges would need far more room than that.
    ASSERT_GT(text.size(), 3000u);
    EXPECT_EQ(text.back(), '\n') << "half a record at the end";
    EXPECT_TRUE(complete) << "a time without its change at the end";
    EXPECT_NE(err.find("recording stops here"), std::string::npos) << err;
}

TEST(TraceSafety, ADeviceIsNobodysTrace) {
    const std::string link = scratchPath("null.vcd");
    ASSERT_EQ(symlink("/dev/null", link.c_str()), 0);
    const int device = open("/dev/null", O_RDONLY | O_CLOEXEC);
    // The lock is held by this process. The child reaches the device through the symlink and must
    // neither call it in use nor exit, so it should still be playing when it is killed at the 1 s
    // limit.
    ASSERT_EQ(flock(device, LOCK_SH), 0);  // someone else's lock on the device
    auto options = tracedProgram(link);
    options.limit = 1000ms;
    const auto result = testing_support::run(options);
    close(device);
    std::remove(link.c_str());
    EXPECT_TRUE(result.killed) << result.err;
    EXPECT_EQ(result.err.find("in use"), std::string::npos) << result.err;
}
