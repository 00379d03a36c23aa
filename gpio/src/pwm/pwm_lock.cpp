#include "pwm/pwm_lock.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <thread>

#include "pwm/pwm_files.hpp"
#include "shared/error.hpp"

namespace gpio {

namespace {

// The process that took the flock on this open file's inode, from /proc/locks.
std::optional<pid_t> flockHolder(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::nullopt;
    std::ostringstream id;
    id << std::hex;
    id.width(2);
    id.fill('0');
    id << major(st.st_dev) << ':';
    id.width(2);
    id << minor(st.st_dev) << ':' << std::dec << st.st_ino;
    // "1: FLOCK  ADVISORY  WRITE 2164 00:1a:12345 0 EOF"; waiters show "->".
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        std::istringstream fields(line);
        std::string number, kind, mode, access, device;
        long pid = 0;
        if (fields >> number >> kind >> mode >> access >> pid >> device && kind == "FLOCK" && device == id.str())
            return static_cast<pid_t>(pid);
    }
    return std::nullopt;
}

// A holder that has ended leaves the lock with the watcher it forked, which
// silences the channel, waits out one period (a second at most) and writes
// a few files; it is waited for that long and a margin, then refused.
constexpr std::chrono::milliseconds kEndedHolderWait{1500};

// Gone, or a zombie that its parent has not yet reaped (a supervisor that
// starts the next run before it waits for the last).
bool ended(pid_t pid) {
    if (::kill(pid, 0) != 0) return errno == ESRCH;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    const std::string line((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // "PID (COMM) STATE ...": the command may hold spaces and parentheses.
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() &&
           (line[close + 2] == 'Z' || line[close + 2] == 'X');
}

}  // namespace

PwmLock::PwmLock(const std::filesystem::path& chip)
    : fd_(::open(chip.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (!fd_) {
        const int err = errno;
        throw Error(chip.string(), "cannot open the PWM chip", err, pwmAccessRemedy(err));
    }
    // A program started again at once (a service's restart, Ctrl-C and up
    // arrow) is handed the channel once its last run's watcher is done.
    const auto deadline = std::chrono::steady_clock::now() + kEndedHolderWait;
    for (;;) {
        if (::flock(fd_.get(), LOCK_EX | LOCK_NB) == 0) return;
        if (errno != EWOULDBLOCK) throw Error(chip.string(), "cannot lock the PWM chip", errno, "");
        // None found: let go since, or no /proc/locks to tell.
        const auto holder = flockHolder(fd_.get());
        if ((!holder || ended(*holder)) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        const std::string who = holder ? "another program (pid " + std::to_string(*holder) + ")" : "another program";
        throw Error(chip.string(), "the PWM is in use by " + who, 0,
                    "stop that program first; one program plays on a PWM at a time");
    }
}

}  // namespace gpio
