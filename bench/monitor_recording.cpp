/*
 * Records the default sink's monitor by running parec as a child whose standard output is a pipe,
 * and reads that pipe into take_ on a thread. The constructor spawns parec, starts the reader and
 * waits until a first block arrives. end() stops parec, which lets the reader finish, and then
 * joins the reader. stop() hands take_ over only after end().
 */
#include "monitor_recording.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

MonitorRecording::MonitorRecording() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error(std::string("no pipe for parec: ") + std::strerror(errno));
    // Only the read end is kept here; the write end is closed in the parent once parec has its
    // copy, so the reader sees end of file when parec exits.
    pipe_ = gpio::UniqueFd(ends[0]);
    {
        const gpio::UniqueFd out(ends[1]);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out.get(), STDOUT_FILENO);
        // A 2 ms fragment: each read comes within 2 ms of the sink playing it.
        const char* argv[] = {"parec", "--device=@DEFAULT_MONITOR@", "--format=s16le", "--rate=48000",
                              "--channels=1", "--latency-msec=2", nullptr};
        const int err = posix_spawnp(&pid_, "parec", &actions, nullptr, const_cast<char* const*>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (err != 0) {
            pid_ = -1;
            throw std::runtime_error(err == ENOENT ? "parec is not installed (apt-get install pulseaudio-utils)"
                                                   : std::string("parec cannot be started: ") + std::strerror(err));
        }
    }
    // Starts at the latest possible time, so the first read's min sets it.
    take_.first = Clock::time_point::max();
    reader_ = std::thread([this] { read(); });
    const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(5);
    while (!recording_ && !ended_ && Clock::now() < giveUp) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!recording_) {
        end();
        throw std::runtime_error("parec recorded nothing of the default sink's monitor: start PulseAudio or "
                                 "PipeWire, the server the device plays through");
    }
}

MonitorRecording::~MonitorRecording() { end(); }

MonitorRecording::Take MonitorRecording::stop() {
    end();
    return std::move(take_);
}

void MonitorRecording::read() {
    std::string bytes;
    char block[4096];
    for (;;) {
        const ssize_t got = ::read(pipe_.get(), block, sizeof block);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        const Clock::time_point now = Clock::now();
        bytes.append(block, static_cast<std::size_t>(got));
        const std::size_t samples = bytes.size() / 2;
        // Example: after 9600 bytes (4800 samples, 0.1 s), sample 0 was played no later than now
        // minus 0.1 s; the min keeps the earliest such bound.
        take_.first = std::min(take_.first, now - std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                                                     static_cast<double>(samples) / kRate)));
        recording_ = true;
    }
    take_.samples.resize(bytes.size() / 2);
    // An odd trailing byte is left out of the samples.
    std::memcpy(take_.samples.data(), bytes.data(), take_.samples.size() * 2);
    ended_ = true;
}

void MonitorRecording::end() {
    if (pid_ > 0) {
        // Terminating parec closes its end of the pipe, so the reader's read returns 0 and the
        // join below can return.
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    if (reader_.joinable()) reader_.join();
}
