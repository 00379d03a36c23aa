// Starting the watcher process: the helper program, else a fork.
#include "guard/watcher.hpp"

#include <cerrno>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/auxv.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "shared/error.hpp"
#include "shared/reported_once.hpp"

namespace gpio {
namespace {

// The status of a helper that could not be run after all: an emulator that
// makes posix_spawn's vfork a fork cannot tell it that the exec failed.
constexpr int kNotRun = 127;
// How long a helper has to say it is ready before a fork does its work.
constexpr int kReadyMs = 10000;

// A helper to trust: it and its directory owned by root or by this
// process's user and writable by no one else, so that a program run as
// root from a directory others can write to does not run their file.
bool trusted(const std::filesystem::path& file) {
    for (const std::filesystem::path& path : {file, file.parent_path()}) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) return false;
        if (st.st_uid != 0 && st.st_uid != ::geteuid()) return false;
        if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return false;
    }
    return ::access(file.c_str(), X_OK) == 0;
}

// Where the helper is: beside the program's own tree first (a tree moved
// elsewhere, or the build's; not in a program with raised privileges),
// then where the layer was installed.
std::vector<std::filesystem::path> helperPaths() {
    std::vector<std::filesystem::path> paths;
    char exe[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0 && ::getauxval(AT_SECURE) == 0) {
        exe[n] = '\0';
        paths.push_back(std::filesystem::path(exe).parent_path().parent_path() / SCALE_LIBEXECDIR /
                        SCALE_WATCH_HELPER);
    }
    paths.emplace_back(std::string(SCALE_FULL_LIBEXECDIR) + "/" + SCALE_WATCH_HELPER);
    return paths;
}

// What posix_spawn is told: the socket at descriptor 3 and what the
// watcher keeps at 4, in a session of its own from the start (a signal to
// the program's group never reaches it), no signal blocked, and what the
// program ignores ignored, as a fork would have it.
class SpawnSettings {
public:
    SpawnSettings(int alive, int keep)
        // Moved above 4 first, so that putting one in its place cannot close the other.
        : alive_(::fcntl(alive, F_DUPFD_CLOEXEC, 5)), keep_(::fcntl(keep, F_DUPFD_CLOEXEC, 5)) {
        ready_ = alive_ && keep_ && posix_spawn_file_actions_init(&actions_) == 0;
        if (ready_ && posix_spawnattr_init(&attributes_) != 0) {
            posix_spawn_file_actions_destroy(&actions_);
            ready_ = false;
        }
        if (!ready_) return;
        posix_spawn_file_actions_adddup2(&actions_, alive_.get(), 3);
        posix_spawn_file_actions_adddup2(&actions_, keep_.get(), 4);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attributes_, &none);
        posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSID);
    }
    ~SpawnSettings() {
        if (!ready_) return;
        posix_spawnattr_destroy(&attributes_);
        posix_spawn_file_actions_destroy(&actions_);
    }
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;

    // The process started, in an empty environment; -1 when it cannot be.
    pid_t spawn(const std::string& path, std::vector<std::string> arguments) {
        if (!ready_) return -1;
        arguments.insert(arguments.begin(), path);
        std::vector<char*> argv;
        for (std::string& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        char* environment[] = {nullptr};
        pid_t pid = -1;
        return posix_spawn(&pid, path.c_str(), &actions_, &attributes_, argv.data(), environment) == 0 ? pid : -1;
    }

private:
    UniqueFd alive_;
    UniqueFd keep_;
    bool ready_ = false;
    posix_spawn_file_actions_t actions_{};
    posix_spawnattr_t attributes_{};
};

struct Spawned {
    pid_t pid = -1;  // -1: no helper here
    std::string path;
};

// The helper, told the work.
Spawned spawnHelper(int alive, const WatchWork& work) {
    SpawnSettings settings(alive, work.keep);
    const std::vector<std::string> told = helperArguments(::getpid(), work);
    for (const std::filesystem::path& path : helperPaths()) {
        if (!trusted(path)) continue;
        const pid_t pid = settings.spawn(path.string(), told);
        if (pid > 0) return {pid, path.string()};
    }
    return {};
}

// A helper's failure is reported once in the process, however many
// watchers meet it.
ReportedOnce& helperFaults() {
    static ReportedOnce once;
    return once;
}

// Whether the watcher said it is ready on alive within limitMs (-1: however long).
bool saidReady(int alive, int limitMs) {
    pollfd said{alive, POLLIN, 0};
    int polled = 0;
    while ((polled = ::poll(&said, 1, limitMs)) < 0 && errno == EINTR) {
    }
    if (polled != 1) return false;
    char word = 0;
    ssize_t n = 0;
    while ((n = ::read(alive, &word, 1)) < 0 && errno == EINTR) {
    }
    return n == 1 && word == watch_word::kReady;
}

}  // namespace

Watcher::Watcher(const Pwm& pwm) {
    start(pwmWork(pwm.channel.string(), pwm.unexportFile.string(), pwm.lock, pwm.unexport), pwm.channel.string());
}

Watcher::Watcher(const Line& line) {
    start(lineWork(line.subject, line.request), line.subject);
}

void Watcher::start(const WatchWork& work, const std::string& subject) {
    const pid_t program = ::getpid();
    for (const bool helper : {true, false}) {
        // A socket, not a pipe: telling a watcher that has gone must not raise SIGPIPE.
        int ends[2] = {-1, -1};
        const bool made = ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0;
        UniqueFd watcherEnd(ends[0]);
        alive_ = UniqueFd(ends[1]);
        if (!made || !watcherEnd || !alive_) {
            throw Error(subject, "cannot make the watcher's socket", errno, "free file descriptors or memory");
        }
        Spawned spawned;
        if (helper) {
            spawned = spawnHelper(watcherEnd.get(), work);
            if (spawned.pid < 0) continue;  // none here: a fork
        } else {
            spawned.pid = ::fork();
            if (spawned.pid < 0) {
                throw Error(subject, "cannot start the process that stops the tone when the program ends", errno,
                            "raise the process limit or free memory");
            }
            if (spawned.pid == 0) watch(watcherEnd.get(), program, work);
        }
        watcherEnd = UniqueFd();  // the watcher's alone, so that its death reads as the end
        // The system call itself: glibc 2.36's wrapper is not declared for C++.
        pidfd_ = UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, spawned.pid, 0)));
        if (!pidfd_ && helper && errno == ESRCH) continue;  // gone at once, reaped: it could not be run
        if (!pidfd_) {
            // Told by the socket's end, it does its work and exits; it is not
            // waited for, since only a pidfd names it for certain.
            throw Error(subject, "cannot watch the watcher's process (pidfd_open)", errno, "use Linux 5.3 or later");
        }
        if (saidReady(alive_.get(), helper ? kReadyMs : -1)) return;
        if (!helper) break;
        // A helper that cannot run here (exit 127, or already reaped) is
        // passed over in silence; any other failure is said, and a fork
        // does the work.
        ::syscall(SYS_pidfd_send_signal, pidfd_.get(), SIGKILL, nullptr, 0);
        const int status = reap(true);
        if (status != kNotRun && status != kUnknown) {
            const std::string how = status == kKilled ? "killed, or silent for " + std::to_string(kReadyMs / 1000) + " s"
                                                      : "exit status " + std::to_string(status);
            helperFaults().say(Error(spawned.path, "the guard's helper did not say it was ready (" + how +
                                           "); the guard is a fork of the program instead",
                         0, "reinstall the scale package, whose version must match the program's layer"));
        }
    }
    throw Error(subject, "the watcher ended before it was ready", 0,
                "find what kills new processes here (limits, a service manager)");
}

Watcher::~Watcher() {
    // Said, not only closed: a child of the program may hold the socket open.
    const ssize_t said = ::send(alive_.get(), &watch_word::kEnd, 1, MSG_NOSIGNAL);
    static_cast<void>(said);
    alive_ = UniqueFd();
    reap(true);
}

int Watcher::reap(bool wait) {
    if (!pidfd_) return kUnknown;
    pollfd exited{pidfd_.get(), POLLIN, 0};
    // Readable once it has exited, whoever reaps it.
    while (::poll(&exited, 1, wait ? -1 : 0) < 0 && errno == EINTR) {
    }
    if ((exited.revents & POLLIN) == 0) return kUnknown;
    siginfo_t info{};
    // ECHILD: the program reaped it already, or ignores SIGCHLD.
    const bool waited = ::waitid(P_PIDFD, static_cast<id_t>(pidfd_.get()), &info, WEXITED | WNOHANG) == 0;
    pidfd_ = UniqueFd();
    if (!waited) return kUnknown;
    return info.si_code == CLD_EXITED ? info.si_status : kKilled;
}

bool Watcher::ended() {
    reap(false);
    return !pidfd_;
}

void Watcher::unexportAtEnd(bool unexport) {
    const char byte = unexport ? watch_word::kUnexport : watch_word::kKeepExported;
    // A watcher that is gone cannot be told; it has already done its work.
    const ssize_t written = ::send(alive_.get(), &byte, 1, MSG_NOSIGNAL);
    static_cast<void>(written);
}

}  // namespace gpio
