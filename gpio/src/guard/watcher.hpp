#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "guard/watch.hpp"
#include "shared/unique_fd.hpp"

namespace gpio {

// What the tone drives outlives the program, and the program only ever ends
// by a signal: a kernel PWM plays on, and a kernel that keeps a released
// output driven (Raspberry Pi OS) holds the line at its last level, high
// half the time. A small process, started with the tone, waits for the
// program's end (its word, its socket closed, or the program gone by its
// pidfd, SIGKILL included: a child of the program may hold the socket open),
// then leaves what the tone drove quiet (guard/watch.hpp).
// It is the layer's helper program where that is installed, started by
// posix_spawn and handed its two descriptors, so that its memory stays its
// own few hundred KiB whatever the program's; where none is (a static
// program copied on its own), a fork of the program, which keeps every page
// the program writes after it.
// It runs in a session of its own, so that signals to the program's process
// group (a terminal's, a service manager's, kill -9 -PGID) cannot reach it.
// It is known by a pidfd, never by its pid: the program may reap children
// itself or ignore SIGCHLD, and a pid can then name another process.
class Watcher {
public:
    // Channel 0 of a PWM chip: silenced, the period waited out, disabled,
    // and unexported if told to (unexport is what unexportAtEnd would say).
    // lock is a descriptor held until that is done: the PWM's lock.
    struct Pwm {
        std::filesystem::path channel;
        std::filesystem::path unexportFile;
        int lock;
        bool unexport;
    };
    // A line held as an output: driven low, then made an input, then let go.
    struct Line {
        int request;
        std::string subject;
    };

    // Return once the watcher is out of the program's process group; should
    // the program be gone by then, it does its work all the same. Throw
    // Error when the process cannot be started or dies before that.
    explicit Watcher(const Pwm& pwm);
    explicit Watcher(const Line& line);
    // Lets it do its work now, and waits for it.
    ~Watcher();

    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;

    // Whether to unexport the PWM channel at the end. Said before the export
    // is written, so that a kill between the two leaves nothing exported.
    void unexportAtEnd(bool unexport);

    // Whether the watcher has died (killed from outside: it ends by itself
    // only once the program has).
    bool ended();

private:
    // The helper told work, or where none can be run, a fork that does it.
    void start(const WatchWork& work, const std::string& subject);
    // Waits for its end if wait, and collects its exit status where the
    // program has not: the status, kKilled by a signal, or kUnknown (the
    // program reaped it, or ignores SIGCHLD; or not yet ended).
    static constexpr int kKilled = -1;
    static constexpr int kUnknown = -2;
    int reap(bool wait);

    UniqueFd alive_;  // the program's end of the socket
    UniqueFd pidfd_;  // empty once it is reaped
};

}  // namespace gpio
