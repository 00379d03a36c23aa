#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>

#include "shared/layer_thread.hpp"

#include "support/child.hpp"
#include "support/vcd.hpp"

using namespace std::chrono_literals;

namespace {

testing_support::RunResult runService(const char* mode, const std::vector<std::string>& env) {
    testing_support::RunOptions options;
    options.argv = testing_support::programCommand(SCALE_SERVICE_PROGRAM);
    options.argv.push_back(mode);
    options.env = env;
    options.unset = {"GPIO_CHIP", "GPIO_TONE", "GPIO_SOUND"};
    options.limit = 30s;
    return testing_support::run(options);
}

}  // namespace

TEST(Service, AForkedChildExitsAtOnceAndLeavesItsParentsToneAlone) {
    const std::string trace = testing_support::scratchPath("service.vcd");
    const auto result = runService("fork", {"GPIO_BACKEND=sim", "GPIO_TRACE=" + trace});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(testing_support::occurrences(result.err, "the tone belongs to process"), 1u)
        << "said once, however often the child tries\n" << result.err;
    const auto vcd = testing_support::readVcd(trace, "pin3");
    std::remove(trace.c_str());
    EXPECT_TRUE(vcd.complete) << "the child wrote into its parent's trace";
    ASSERT_FALSE(vcd.edges.empty());
    EXPECT_FALSE(vcd.edges.back().high);
}

TEST(Service, ASignalBlockedForASignalfdReachesTheProgramNotALayerThread) {
    const std::string trace = testing_support::scratchPath("signalfd.vcd");
    // The tone's and the trace's threads, and the sound's where it is built.
    std::vector<std::vector<std::string>> setups = {{"GPIO_BACKEND=sim", "GPIO_TRACE=" + trace}};
#ifdef SCALE_HAVE_SOUND
    setups.push_back({"GPIO_BACKEND=sound", "GPIO_SOUND=null", "GPIO_TRACE=" + trace});
#endif
    for (const auto& env : setups) {
        const auto result = runService("signalfd", env);
        EXPECT_EQ(result.exitStatus, 0)
            << env.front() << (result.killed ? ": hung" : ": ended by the signal") << "\n" << result.err;
    }
    std::remove(trace.c_str());
}

// A layer thread's own fault (raised here as SIGFPE) stays deliverable: the
// program's handler, or a sanitizer's, sees it; blocked, it was left pending,
// and a real one would have killed the process past every handler.
TEST(Service, AFaultInALayerThreadReachesTheProgramsHandler) {
    static std::atomic<bool> handled{false};
    struct sigaction caught {};
    struct sigaction before {};
    caught.sa_handler = [](int) { handled = true; };
    sigemptyset(&caught.sa_mask);
    ASSERT_EQ(sigaction(SIGFPE, &caught, &before), 0);
    gpio::startLayerThread([] { std::raise(SIGFPE); }).join();
    sigaction(SIGFPE, &before, nullptr);
    EXPECT_TRUE(handled);
}
