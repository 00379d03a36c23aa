#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>
#include <sys/wait.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include "guard/watcher.hpp"
#include "pwm/find_pwm_chip.hpp"
#include "pwm/pwm_channel.hpp"
#include "pwm/pwm_lock.hpp"
#include "pwm/pwm_steps.hpp"
#include "pwm/pwm_tone.hpp"
#include "shared/error.hpp"
#include "support/child.hpp"

namespace fs = std::filesystem;
using gpio::PwmAttribute;
using gpio::PwmState;
using testing_support::fileContents;

namespace {

// A directory shaped like /sys/class/pwm/pwmchipN with channel 0 exported,
// every file non-zero, so that each write the code makes shows.
fs::path scratchChip(const std::string& name) {
    const fs::path chip = testing_support::scratchPath(name);
    fs::remove_all(chip);
    fs::create_directories(chip / "pwm0");
    for (const char* file : {"export", "unexport", "pwm0/period", "pwm0/duty_cycle", "pwm0/enable"})
        std::ofstream(chip / file) << "7\n";
    return chip;
}

std::string channelFiles(const fs::path& chip) {
    std::string text;
    for (const char* file : {"pwm0/period", "pwm0/duty_cycle", "pwm0/enable", "unexport"})
        text += fileContents(chip / file);
    return text;
}

// How long the channel stayed enabled after its duty cycle was last set.
std::chrono::milliseconds enabledAfterSilence(const fs::path& chip) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(fs::last_write_time(chip / "pwm0/enable") -
                                                                 fs::last_write_time(chip / "pwm0/duty_cycle"));
}

// The pid of PROGRAM's child process named gpio-pwm-watch, 0 if none.
pid_t watcherOf(pid_t program) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        if (std::atoi(entry.path().filename().c_str()) <= 0) continue;
        const std::string stat = fileContents(entry.path() / "stat");
        const auto close = stat.rfind(')');
        if (stat.find("(gpio-pwm-watch)") != std::string::npos && close != std::string::npos &&
            std::atoi(stat.c_str() + close + 4) == program)
            return std::atoi(entry.path().filename().c_str());
    }
    return 0;
}

// Kills this process's watcher, and returns its pid once it is dead (a
// zombie, not yet reaped by the code under test).
pid_t killWatcher() {
    const pid_t pid = watcherOf(getpid());
    if (pid == 0) return 0;
    kill(pid, SIGKILL);
    // Dead once it can be reaped (WNOWAIT leaves that to the code under
    // test), or is gone where SIGCHLD is ignored: a zombie leader can
    // still wait for its other threads.
    siginfo_t info{};
    for (int i = 0; i < 500; ++i) {
        info.si_pid = 0;
        const int waited = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
        if ((waited == 0 && info.si_pid == pid) || (waited < 0 && errno == ECHILD)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return pid;
}

// While it lives, plays the kernel's part in an export of chip's channel 0,
// whichever process writes it: the channel's files appear (set-up waits for them).
class KernelPlayed {
public:
    explicit KernelPlayed(fs::path chip) : chip_(std::move(chip)), thread_([this] { run(); }) {}
    ~KernelPlayed() {
        stop_ = true;
        thread_.join();
    }
    KernelPlayed(const KernelPlayed&) = delete;
    KernelPlayed& operator=(const KernelPlayed&) = delete;

private:
    void run() {
        while (!stop_) {
            if (!fs::exists(chip_ / "pwm0/enable") && fileContents(chip_ / "export") == "0\n") {
                std::ofstream(chip_ / "enable.new") << "0\n";
                fs::rename(chip_ / "enable.new", chip_ / "pwm0/enable");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    fs::path chip_;
    std::atomic<bool> stop_{false};
    std::thread thread_;  // last: starts once the rest is ready
};

// A chip whose channel 0 is not exported: the program exports it, and the
// kernel is played for it by KernelPlayed.
fs::path unexportedChip(const std::string& name) {
    const fs::path chip = scratchChip(name);
    fs::remove(chip / "pwm0/enable");
    return chip;
}

// A device-tree property in sysfs: big-endian 32-bit cells.
void writeCells(const fs::path& file, std::initializer_list<std::uint32_t> values) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    for (std::uint32_t v : values) out << char(v >> 24) << char(v >> 16 & 0xff) << char(v >> 8 & 0xff) << char(v & 0xff);
}

// A PWM chip in sysfs (CLASS/pwmchipN) of a device with a bound driver.
void boundPwmChip(const fs::path& sys, const std::string& chip, const std::string& device) {
    fs::create_directories(sys / "class/pwm" / chip);
    fs::create_symlink(fs::path("../../../devices") / device, sys / "class/pwm" / chip / "device");
    fs::create_directories(sys / "devices" / device / "driver");
}

bool waitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 3000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
}

}  // namespace

TEST(Pwm, EveryStepKeepsTheDutyWithinThePeriodAndEndsOnTheTone) {
    PwmState state;
    for (int hz : {262, 5000, 5000, 262, 0, 0, 525, 1, 494, -3, 330}) {
        const auto steps = gpio::toneSteps(state, hz);
        for (const auto& step : steps) {
            state = gpio::applied(state, {step});
            EXPECT_LE(state.dutyNs, state.periodNs) << "going to " << hz << " Hz";
        }
        if (hz > 0) {
            EXPECT_EQ(state.periodNs, gpio::periodNsOf(hz));
            EXPECT_EQ(state.dutyNs, state.periodNs / 2);
        } else {
            EXPECT_EQ(state.dutyNs, 0) << "the line must be low before the PWM stops";
        }
        EXPECT_TRUE(state.enabled) << "a silent note disables nothing, so that it waits for nothing";
        EXPECT_TRUE(gpio::toneSteps(state, hz).empty()) << "the same again changes nothing";
    }
    const auto stop = gpio::stopSteps(state);
    ASSERT_EQ(stop.size(), 2u);
    EXPECT_EQ(stop[0].attribute, PwmAttribute::DutyCycle) << "low before it stops";
    EXPECT_FALSE(gpio::applied(state, stop).enabled);
    EXPECT_EQ(gpio::periodNsOf(262), 3816794);
}

TEST(Pwm, AChannelIsPlayedByOneProgramAndNeverTakenOver) {
    const fs::path chip = scratchChip("pwmchip");
    const std::string before = channelFiles(chip);
    EXPECT_THROW(gpio::PwmChannel{chip}, gpio::Error) << "it plays for something else";
    EXPECT_EQ(channelFiles(chip), before) << "a refused channel is not touched";

    std::ofstream(chip / "pwm0/enable") << "0\n";
    {
        gpio::PwmChannel channel(chip);
        channel.play(262);
        EXPECT_EQ(fileContents(chip / "pwm0/period"), "3816794\n");
        EXPECT_EQ(fileContents(chip / "pwm0/duty_cycle"), "1908397\n");
        EXPECT_EQ(fileContents(chip / "pwm0/enable"), "1\n");
        try {
            gpio::PwmChannel second(chip);
            ADD_FAILURE() << "a second program took the channel";
        } catch (const gpio::Error& e) {
            EXPECT_NE(std::string(e.what()).find("pid " + std::to_string(getpid())), std::string::npos) << e.what();
        }
        channel.play(5);
        channel.play(0);
        EXPECT_EQ(fileContents(chip / "pwm0/duty_cycle"), "0\n");
        EXPECT_EQ(fileContents(chip / "pwm0/enable"), "1\n") << "disabled, so a note call waited a period";
        channel.play(262);
        std::ofstream(chip / "pwm0/enable") << "0\n";
        EXPECT_THROW(channel.play(294), gpio::Error) << "disabled by something else";
    }
    // Let go, it is silenced and disabled, and not unexported: it was not ours.
    EXPECT_EQ(fileContents(chip / "pwm0/duty_cycle"), "0\n");
    EXPECT_EQ(fileContents(chip / "pwm0/enable"), "0\n");
    EXPECT_EQ(fileContents(chip / "unexport"), "7\n");
    fs::remove_all(chip);
}

TEST(Pwm, WatcherSilencesThenDisablesAndOnlyThenUnexports) {
    const fs::path chip = scratchChip("watched");
    std::ofstream(chip / "pwm0/period") << "200000000\n";
    {
        gpio::PwmLock lock(chip);
        gpio::Watcher watcher(gpio::Watcher::Pwm{chip / "pwm0", chip / "unexport", lock.fd(), false});
        watcher.unexportAtEnd(true);
    }  // its socket closes, as when the program dies
    EXPECT_EQ(fileContents(chip / "pwm0/duty_cycle"), "0\n");
    EXPECT_EQ(fileContents(chip / "pwm0/enable"), "0\n");
    EXPECT_EQ(fileContents(chip / "unexport"), "0\n");
    EXPECT_GE(enabledAfterSilence(chip).count(), 150) << "disabled before a 200 ms period at duty 0 had ended";

    // A channel it cannot disable stays exported, and the line says what to write.
    std::ofstream(chip / "unexport") << "7\n";
    fs::remove(chip / "pwm0/enable");
    fs::create_directory(chip / "pwm0/enable");
    testing::internal::CaptureStderr();
    {
        gpio::PwmLock lock(chip);
        gpio::Watcher watcher(gpio::Watcher::Pwm{chip / "pwm0", chip / "unexport", lock.fd(), false});
        watcher.unexportAtEnd(true);
    }
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(fileContents(chip / "unexport"), "7\n");
    EXPECT_NE(said.find("write 0 to " + (chip / "pwm0/enable").string()), std::string::npos) << said;
    fs::remove_all(chip);
}

// Found by the line its device-tree node names (controller phandle, offset),
// never by a consumer label, which any program holding the line may set.
TEST(Pwm, ChipIsFoundByTheLineItsNodeDrives) {
    const fs::path sys = testing_support::scratchPath("sys");
    fs::remove_all(sys);
    writeCells(sys / "devices/soc/3f200000.gpio/of_node/phandle", {7});  // the chip's node on its parent
    fs::create_directories(sys / "devices/soc/3f200000.gpio/gpiochip0");
    writeCells(sys / "devices/soc/3f20c000.pwm/of_node/phandle", {9});  // a PWM with no gpios of its own
    writeCells(sys / "devices/pwm_gpio22/of_node/gpios", {7, 22, 0});
    writeCells(sys / "devices/pwm_gpio4/of_node/gpios", {8, 21, 0});  // line 21 of another controller
    writeCells(sys / "devices/pwm_gpio20/of_node/gpios", {7, 20, 0});  // its driver unbound
    fs::create_directories(sys / "class/pwm");
    const std::pair<const char*, const char*> chips[] = {
        {"pwmchip0", "soc/3f20c000.pwm"}, {"pwmchip1", "pwm_gpio20"}, {"pwmchip2", "pwm_gpio4"}, {"pwmchip3", "pwm_gpio22"}};
    for (const auto& [chip, device] : chips) {
        fs::create_directories(sys / "class/pwm" / chip);
        fs::create_symlink(fs::path("../../../devices") / device, sys / "class/pwm" / chip / "device");
        if (std::string(device) != "pwm_gpio20") fs::create_directories(sys / "devices" / device / "driver");
    }
    fs::create_symlink("devices/soc/3f200000.gpio/gpiochip0", sys / "254:0");
    EXPECT_EQ(gpio::findPwmChip(sys / "254:0", 22, sys / "class/pwm"), sys / "class/pwm/pwmchip3");
    EXPECT_EQ(gpio::findPwmChip(sys / "254:0", 21, sys / "class/pwm"), std::nullopt);
    EXPECT_EQ(gpio::findPwmChip(sys / "254:0", 20, sys / "class/pwm"), std::nullopt);
    fs::remove_all(sys);
}

// A Pi 5 with dtoverlay=pwm-pio,gpio=22: the RP1's PIO PWM, whatever its
// compatible, is the line's PWM by its gpios; the RP1's own PWM
// (raspberrypi,rp1-pwm: four channels the pin controller routes to
// GPIO12-15/18/19, no gpios) never is.
TEST(Pwm, ThePi5sPioPwmIsFoundByItsLineAndTheRp1PwmNever) {
    const fs::path sys = testing_support::scratchPath("sys5");
    fs::remove_all(sys);
    const std::string rp1 = "platform/axi/1000120000.pcie/pci0000:00/0000:00:00.0/0000:01:00.0";
    writeCells(sys / "devices" / rp1 / "1f000d0000.gpio/of_node/phandle", {0x45});
    std::ofstream(sys / "devices" / rp1 / "1f000d0000.gpio/of_node/compatible") << "raspberrypi,rp1-gpio" << '\0';
    fs::create_directories(sys / "devices" / rp1 / "1f000d0000.gpio/gpiochip15");
    boundPwmChip(sys, "pwmchip0", rp1 + "/1f00098000.pwm");
    std::ofstream(sys / "devices" / rp1 / "1f00098000.pwm/of_node/compatible") << "raspberrypi,rp1-pwm" << '\0';
    boundPwmChip(sys, "pwmchip1", "platform/16.pwm_pio");
    std::ofstream(sys / "devices/platform/16.pwm_pio/of_node/compatible") << "raspberrypi,pwm-pio-rp1" << '\0';
    writeCells(sys / "devices/platform/16.pwm_pio/of_node/gpios", {0x45, 22, 0});
    std::ofstream(sys / "class/pwm/pwmchip1/npwm") << "1\n";
    fs::create_symlink("devices/" + rp1 + "/1f000d0000.gpio/gpiochip15", sys / "254:15");
    EXPECT_EQ(gpio::findPwmChip(sys / "254:15", 22, sys / "class/pwm"), sys / "class/pwm/pwmchip1");
    EXPECT_EQ(gpio::findPwmChip(sys / "254:15", 18, sys / "class/pwm"), std::nullopt) << "rp1-pwm taken for GPIO18";
    fs::remove_all(sys / "class/pwm/pwmchip1");
    EXPECT_EQ(gpio::findPwmChip(sys / "254:15", 22, sys / "class/pwm"), std::nullopt) << "rp1-pwm taken for GPIO22";
    fs::remove_all(sys);
}

// pwm-pio counts in 15 ns steps (a 200 MHz clock, three cycles a step).
// Older drivers refuse a duty cycle within a step of 0 or of the period (0
// and the period themselves pass); newer ones round to the nearest step
// and report what they set, which is no other writer's doing.
TEST(Pwm, TheToneKeepsToThePioPwmsStepsAndTakesItsRoundedValuesForItsOwn) {
    constexpr std::int64_t kStepNs = 15;
    PwmState state;  // pwm-pio's channel when exported: 0, 0, disabled
    const auto refused = [&] {
        return state.dutyNs != 0 && state.dutyNs != state.periodNs &&
               (state.dutyNs < kStepNs || state.dutyNs > state.periodNs - kStepNs);
    };
    for (int hz : {5000, 262, 525, 294, 0, 494, 330, 0, 0, 349, 392, 440}) {
        for (const auto& step : gpio::toneSteps(state, hz)) {
            state = gpio::applied(state, {step});
            EXPECT_FALSE(refused()) << state.dutyNs << " of " << state.periodNs << " ns going to " << hz << " Hz";
        }
    }
    for (const auto& step : gpio::stopSteps(state)) {
        state = gpio::applied(state, {step});
        EXPECT_FALSE(refused()) << state.dutyNs << " of " << state.periodNs << " ns when stopping";
    }

    const fs::path chip = scratchChip("pio");
    for (const char* file : {"pwm0/period", "pwm0/duty_cycle", "pwm0/enable"}) std::ofstream(chip / file) << "0\n";
    // What a newer pwm-pio reports once it has taken a write.
    const auto reportRounded = [&] {
        for (const char* file : {"pwm0/period", "pwm0/duty_cycle"}) {
            const long long ns = std::stoll(fileContents(chip / file));
            std::ofstream(chip / file) << (ns + kStepNs / 2) / kStepNs * kStepNs << "\n";
        }
    };
    testing::internal::CaptureStderr();
    {
        gpio::PwmTone tone(chip, "play it another way");
        for (int hz : {262, 294, 0, 330, 262}) {
            tone.setFrequency(hz);
            EXPECT_EQ(fileContents(chip / "pwm0/enable"), "1\n") << hz << " Hz";
            if (hz > 0) {
                EXPECT_EQ(fileContents(chip / "pwm0/period"), std::to_string(gpio::periodNsOf(hz)) + "\n");
            } else {
                EXPECT_EQ(fileContents(chip / "pwm0/duty_cycle"), "0\n") << "silenced by a duty cycle of 0";
            }
            reportRounded();
        }
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "a rounded value taken for another writer's";
    EXPECT_EQ(fileContents(chip / "pwm0/duty_cycle"), "0\n");
    EXPECT_EQ(fileContents(chip / "pwm0/enable"), "0\n");
    fs::remove_all(chip);
}

TEST(Pwm, AKilledWatcherIsReplacedAndTheChannelStopsItselfAtTheEnd) {
    // Found dead however the program treats its children.
    const auto oldHandler = std::signal(SIGCHLD, SIG_IGN);
    const fs::path chip = unexportedChip("orphan");
    {
        const KernelPlayed kernel(chip);
        gpio::PwmChannel channel(chip);
        channel.play(262);
        const pid_t first = killWatcher();
        ASSERT_NE(first, 0);
        testing::internal::CaptureStderr();
        channel.play(5);  // a 200 ms period
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("watcher process was killed; started another"), std::string::npos) << said;
        const pid_t second = killWatcher();
        EXPECT_NE(second, 0) << "no new watcher";
        EXPECT_NE(second, first);
    }  // no watcher left: the channel itself must stop, and unexport what it exported
    std::signal(SIGCHLD, oldHandler);
    EXPECT_EQ(fileContents(chip / "pwm0/duty_cycle"), "0\n");
    EXPECT_EQ(fileContents(chip / "pwm0/enable"), "0\n");
    EXPECT_EQ(fileContents(chip / "unexport"), "0\n");
    EXPECT_GE(enabledAfterSilence(chip).count(), 150) << "disabled before a 200 ms period at duty 0 had ended";
    fs::remove_all(chip);
}

// Hides the layer's helper from this process, in a mount namespace of its
// own, so that its watchers are forks, as where none is installed. False
// where that cannot be done (not root, or in a chroot, whose / is no mount).
bool withoutHelper() {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    for (const fs::path& dir : {fs::path(SCALE_WATCH_HELPER).parent_path(), fs::path(SCALE_INSTALLED_LIBEXECDIR)}) {
        if (fs::exists(dir) && mount("none", dir.c_str(), "tmpfs", 0, nullptr) != 0) return false;
    }
    return true;
}

// The chip whose new watcher is held, in a program that forks its watchers.
fs::path heldChip;

// In each watcher forked once the test asks (a file "hold"): notes the duty
// cycle the program left, and holds the watcher before its word until its
// program is gone.
void holdTheNewWatcher() {
    if (heldChip.empty() || !fs::exists(heldChip / "hold")) return;
    fs::copy_file(heldChip / "pwm0/duty_cycle", heldChip / "duty_when_started");
    const pid_t program = getppid();
    std::ofstream(heldChip / "held");
    while (getppid() == program) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST(Pwm, AProgramKilledBeforeItsNewWatcherIsReadyLeavesNothingPlaying) {
    constexpr int kNoNamespace = 77;
    const fs::path chip = unexportedChip("window");
    const KernelPlayed kernel(chip);
    const pid_t program = fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
        if (!withoutHelper()) _exit(kNoNamespace);
        heldChip = chip;
        pthread_atfork(nullptr, nullptr, holdTheNewWatcher);
        gpio::PwmChannel channel(chip);
        channel.play(262);
        killWatcher();
        std::ofstream(chip / "hold");
        channel.play(294);  // its new watcher is held before its word; the test kills this process meanwhile
        _exit(0);
    }
    int status = 0;
    bool ended = false;
    const bool held = waitFor([&] {
        ended = ended || waitpid(program, &status, WNOHANG) == program;
        return ended || fs::exists(chip / "held");
    });
    if (!ended) {
        kill(program, SIGKILL);
        waitpid(program, &status, 0);
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == kNoNamespace) {
        fs::remove_all(chip);
        GTEST_SKIP() << "hiding the helper needs a mount namespace: run as root, outside a chroot";
    }
    ASSERT_TRUE(held && fs::exists(chip / "held")) << "no watcher was started again";
    EXPECT_TRUE(waitFor([&] { return fileContents(chip / "unexport") == "0\n"; }))
        << "the new watcher did not unexport the channel that the program exported";
    EXPECT_EQ(fileContents(chip / "duty_when_started"), "0\n") << "not silenced before the new watcher started";
    EXPECT_EQ(fileContents(chip / "pwm0/duty_cycle"), "0\n");
    EXPECT_EQ(fileContents(chip / "pwm0/enable"), "0\n");
    fs::remove_all(chip);
}

// The watcher is the layer's small helper program, not a fork of the
// program: a large heap rewritten after it started is not copied into it.
TEST(Pwm, AWatcherStaysSmallWhateverTheProgramsHeap) {
    if (*SCALE_SANITIZE) GTEST_SKIP() << "built with -fsanitize=" SCALE_SANITIZE ": the helper's memory is its runtime's";
    const fs::path chip = scratchChip("heap");
    std::ofstream(chip / "pwm0/enable") << "0\n";
    constexpr std::size_t kHeap = std::size_t{256} << 20;
    std::vector<char> heap(kHeap, 1);
    gpio::PwmLock lock(chip);
    gpio::Watcher watcher(gpio::Watcher::Pwm{chip / "pwm0", chip / "unexport", lock.fd(), false});
    std::fill(heap.begin(), heap.end(), 2);
    const pid_t pid = watcherOf(getpid());
    ASSERT_NE(pid, 0);
    std::error_code unreadable;
    const fs::path exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", unreadable);
    if (exe.filename().string().rfind("qemu-", 0) == 0) {
        // Under QEMU's user mode the watcher is QEMU, running the helper or,
        // where the host cannot start a program of the target's, a fork.
        GTEST_SKIP() << "the watcher runs under " << exe << ": its memory is QEMU's";
    }
    EXPECT_EQ(exe.filename(), "scalegpio-watch") << "a fork of the program watches, not the helper";
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    long privateKiB = 0;
    for (std::string key; rollup >> key;) {
        long kiB = 0;
        if (key.rfind("Private_", 0) == 0 && rollup >> kiB) privateKiB += kiB;
    }
    EXPECT_GT(privateKiB, 0);
    EXPECT_LT(privateKiB, 2048) << "KiB of private memory in the watcher beside a 256 MiB heap";
    EXPECT_EQ(heap[kHeap - 1], 2);
    fs::remove_all(chip);
}

// Killed and started again at once, as a service manager restarts it: the
// ended program's watcher still holds the lock while it silences the
// channel, and is waited for. (A live holder is refused at once, above.)
TEST(Pwm, AProgramStartedAgainRightAfterAKillIsHandedTheChannel) {
    const fs::path chip = unexportedChip("restarted");
    const KernelPlayed kernel(chip);
    for (int run = 0; run < 5; ++run) {
        const pid_t program = fork();
        ASSERT_GE(program, 0);
        if (program == 0) {
            gpio::PwmChannel channel(chip);
            channel.play(262);
            std::ofstream(chip / "playing");
            pause();
        }
        const bool playing = waitFor([&] { return fs::exists(chip / "playing"); });
        fs::remove(chip / "playing");
        kill(program, SIGKILL);
        waitpid(program, nullptr, 0);
        ASSERT_TRUE(playing);
        try {
            gpio::PwmChannel(chip).play(294);
        } catch (const gpio::Error& e) {
            ADD_FAILURE() << "run " << run << ": " << e.what();
        }
    }
    fs::remove_all(chip);
}

TEST(Pwm, AChildOfTheProgramNeitherHoldsItsEndNorHidesItsDeath) {
    for (const bool killed : {false, true}) {
        const fs::path chip = unexportedChip(killed ? "forked_killed" : "forked_ended");
        const pid_t program = fork();
        ASSERT_GE(program, 0);
        if (program == 0) {
            setpgid(0, 0);  // with the child below, ended together by the test
            {
                const KernelPlayed kernel(chip);
                gpio::PwmChannel channel(chip);
                channel.play(262);
                if (fork() == 0) {
                    alarm(60);
                    pause();  // holds a copy of every descriptor, the watcher's socket too
                    _exit(0);
                }
                std::ofstream(chip / "playing");
                if (killed) pause();
            }
            _exit(0);
        }
        const bool playing = waitFor([&] { return fs::exists(chip / "playing"); });
        if (killed) kill(program, SIGKILL);
        bool reaped = false;
        const bool ended = waitFor([&] { return reaped = reaped || waitpid(program, nullptr, WNOHANG) == program; });
        const bool stopped = waitFor([&] { return fileContents(chip / "unexport") == "0\n"; });
        kill(-program, SIGKILL);  // only now: the child's copy of the socket is gone with it
        if (!ended) waitpid(program, nullptr, 0);
        EXPECT_TRUE(playing);
        EXPECT_TRUE(ended) << "the program's end waited for its child";
        EXPECT_TRUE(stopped) << (killed ? "killed" : "ended") << ", the program's channel was left exported";
        EXPECT_EQ(fileContents(chip / "pwm0/duty_cycle"), "0\n");
        EXPECT_EQ(fileContents(chip / "pwm0/enable"), "0\n");
        fs::remove_all(chip);
    }
}

// Every distinct failure is said once, with the caller's way out, a refused
// silence too, and a file that is gone is named so rather than read as a
// setting of 0.
TEST(Pwm, EachFailureIsReportedOnceAndAVanishedFileAsSuch) {
    const fs::path chip = scratchChip("faults");
    std::ofstream(chip / "pwm0/enable") << "0\n";
    try {
        gpio::PwmTone missing(chip / "gone", "play it another way");
        ADD_FAILURE() << "a missing chip was opened";
    } catch (const gpio::Error& e) {
        EXPECT_NE(std::string(e.what()).find("config.txt, or play it another way"), std::string::npos) << e.what();
    }
    gpio::PwmTone tone(chip, "play it another way");
    tone.setFrequency(262);
    fs::remove(chip / "pwm0/duty_cycle");
    fs::create_directory(chip / "pwm0/duty_cycle");  // EISDIR for every write

    testing::internal::CaptureStderr();
    tone.setFrequency(294);
    tone.setFrequency(330);
    tone.setFrequency(0);
    fs::remove(chip / "pwm0/enable");
    tone.setFrequency(349);
    const std::string said = testing::internal::GetCapturedStderr();

    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 3) << said;
    EXPECT_NE(said.find("duty_cycle: cannot set the PWM: Is a directory; check the PWM overlay in config.txt, or play "
                        "it another way\n"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("cannot silence the PWM, the last note sounds on"), std::string::npos) << said;
    EXPECT_NE(said.find("enable: the PWM's file is gone"), std::string::npos) << said;
    fs::remove_all(chip);
}
