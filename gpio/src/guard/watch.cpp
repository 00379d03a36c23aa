// The watcher process's work: the program's end awaited, then what the
// tone drove left quiet.
#include "guard/watch.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <csignal>
#include <fcntl.h>
#include <linux/gpio.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "shared/settle_time.hpp"
#include "shared/sleep.hpp"

namespace gpio {
namespace {

constexpr char kProtocol[] = "1";  // the version of the helper's words

// Only async-signal-safe calls from here on (sleepFor is): in a fork, the
// program may have other threads, whose locks the child inherits held.
bool writeZero(const char* file) {
    const int fd = ::open(file, O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT;  // already gone: nothing plays
    const bool done = ::write(fd, "0\n", 2) == 2 || errno == EINVAL;  // EINVAL: not exported
    ::close(fd);
    return done;
}

// The period the channel played, in ns; 0 when it cannot be read.
std::int64_t readPeriod(const char* file) {
    const int fd = ::open(file, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char text[32] = {};
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    std::int64_t ns = 0;
    for (ssize_t i = 0; i < n && text[i] >= '0' && text[i] <= '9' && ns < INT64_MAX / 10 - 9; ++i)
        ns = ns * 10 + (text[i] - '0');
    return ns;
}

void say(const std::string& line) {
    const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
    static_cast<void>(written);
}

// Closes every descriptor above standard error but the two kept.
void closeAllBut(int a, int b) {
    ::close(STDIN_FILENO);
    ::close(STDOUT_FILENO);
    const unsigned low = static_cast<unsigned>(std::min(a, b));
    const unsigned high = static_cast<unsigned>(std::max(a, b));
    const auto closeRange = [](unsigned from, unsigned to) { return from > to || ::close_range(from, to, 0) == 0; };
    const bool closed = closeRange(STDERR_FILENO + 1, low - 1) && closeRange(low + 1, high - 1) &&
                        closeRange(high + 1, ~0U);
    if (!closed) {
        for (int fd = STDERR_FILENO + 1; fd < 4096; ++fd)
            if (fd != a && fd != b) ::close(fd);
    }
}

// The program's end: its word, its socket closed, or the program gone. A
// child it forked shares the socket, so its closing alone proves nothing.
void waitForTheEnd(int alive, pid_t program, bool& unexport) {
    const int programFd = static_cast<int>(::syscall(SYS_pidfd_open, program, 0));
    // Still the parent once the pidfd is open: the pidfd names the program.
    if (::getppid() != program) return;
    pollfd watched[2] = {{alive, POLLIN, 0}, {programFd, POLLIN, 0}};
    const nfds_t count = programFd >= 0 ? 2 : 1;
    for (;;) {
        if (::poll(watched, count, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // What the program said before it went is read first.
        if (watched[0].revents != 0) {
            char byte = 0;
            const ssize_t n = ::read(alive, &byte, 1);
            if (n == 0 || (n < 0 && errno != EINTR) || byte == watch_word::kEnd) return;
            if (n == 1) unexport = byte == watch_word::kUnexport;
            continue;
        }
        if (count == 2 && watched[1].revents != 0) return;
    }
}

// Silence first, every write tried; unexported while enabled, a PWM plays on.
bool quietPwm(const WatchWork& work, bool unexport) {
    const bool quiet = writeZero(work.duty.c_str());
    sleepFor(settleTime(readPeriod(work.period.c_str())));
    const bool disabled = writeZero(work.enable.c_str());
    if (disabled && unexport) writeZero(work.unexportFile.c_str());
    if (!disabled) say(work.enableFailure);
    else if (!quiet) say(work.dutyFailure);
    return disabled;
}

// Low first: an input is left floating, and whatever holds the pin down
// then finds it already there.
bool quietLine(const WatchWork& work) {
    gpio_v2_line_values low{};
    low.mask = 1;
    // EPERM: still an input (the program ended before it made the line an
    // output), which the kernel will not set; it only needs releasing.
    if (::ioctl(work.line, GPIO_V2_LINE_SET_VALUES_IOCTL, &low) != 0 && errno != EPERM) say(work.lowFailure);
    gpio_v2_line_config input{};
    input.flags = GPIO_V2_LINE_FLAG_INPUT;
    if (::ioctl(work.line, GPIO_V2_LINE_SET_CONFIG_IOCTL, &input) == 0) return true;
    say(work.inputFailure);
    return false;
}

std::string failure(const std::string& file, const char* what) {
    return "gpio: " + file + ": cannot " + what + " after the program ended, the tone may play on; write 0 to " +
           file + " by hand\n";
}

}  // namespace

WatchWork lineWork(const std::string& subject, int request) {
    WatchWork work;
    work.name = "gpio-line-watch";
    work.keep = request;
    work.line = request;
    work.lowFailure = "gpio: " + subject + ": cannot drive the line low after the program ended\n";
    work.inputFailure = "gpio: " + subject +
                        ": cannot make the line an input after the program ended, it may stay driven; "
                        "read it once with gpioget to release it\n";
    work.words = {"line", subject};
    return work;
}

WatchWork pwmWork(const std::string& channel, const std::string& unexportFile, int lock, bool unexport) {
    WatchWork work;
    work.name = "gpio-pwm-watch";
    work.keep = lock;
    work.unexport = unexport;
    work.period = channel + "/period";
    work.duty = channel + "/duty_cycle";
    work.enable = channel + "/enable";
    work.unexportFile = unexportFile;
    work.dutyFailure = failure(work.duty, "silence the PWM");
    work.enableFailure = failure(work.enable, "disable the PWM");
    work.words = {"pwm", channel, unexportFile, unexport ? "unexport" : "keep"};
    return work;
}

std::vector<std::string> helperArguments(pid_t program, const WatchWork& work) {
    std::vector<std::string> arguments{kProtocol, std::to_string(program)};
    arguments.insert(arguments.end(), work.words.begin(), work.words.end());
    return arguments;
}

std::optional<HelperCall> helperWork(const std::vector<std::string>& arguments, int keep) {
    if (arguments.size() < 3 || arguments[0] != kProtocol) return std::nullopt;
    // Digits alone, within a pid's range.
    pid_t pid = 0;
    const std::string& digits = arguments[1];
    const auto read = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    if (read.ec != std::errc() || read.ptr != digits.data() + digits.size() || pid <= 0) return std::nullopt;
    if (arguments[2] == "line" && arguments.size() == 4) return HelperCall{pid, lineWork(arguments[3], keep)};
    if (arguments[2] == "pwm" && arguments.size() == 6 && (arguments[5] == "unexport" || arguments[5] == "keep"))
        return HelperCall{pid, pwmWork(arguments[3], arguments[4], keep, arguments[5] == "unexport")};
    return std::nullopt;
}

void watch(int alive, pid_t program, const WatchWork& work) {
    ::setsid();
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    for (int signal : {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGTSTP, SIGPIPE}) ::sigaction(signal, &ignore, nullptr);
    ::prctl(PR_SET_NAME, work.name, 0, 0, 0);
    closeAllBut(alive, work.keep);
    // Out of the program's process group now: the program may touch the
    // channel. A program already gone may have touched it (this may be a
    // replacement, started while the channel plays): the work is done anyway.
    bool unexport = work.unexport;
    if (::send(alive, &watch_word::kReady, 1, MSG_NOSIGNAL) == 1) waitForTheEnd(alive, program, unexport);
    const bool done = work.line >= 0 ? quietLine(work) : quietPwm(work, unexport);
    ::_exit(done ? 0 : 1);
}

}  // namespace gpio
