#pragma once

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace gpio {

// What the watcher process does, whether it is the small helper program
// (watch_main.cpp) or, where that is not installed, a fork of the program:
// everything it needs is made before it starts.
struct WatchWork {
    const char* name = "";  // its process name: gpio-line-watch or gpio-pwm-watch
    int keep = -1;          // held until the work is done: a line request or the PWM's lock
    int line = -1;          // the line request; -1 for a PWM
    bool unexport = false;  // a PWM's channel is unexported at the end
    std::string period, duty, enable, unexportFile;
    std::string dutyFailure, enableFailure, lowFailure, inputFailure;
    std::vector<std::string> words;  // the work as the helper is told it
};

// The work for a line held as an output: driven low, then made an input,
// then let go (request: the line request; subject: the line, as the
// program's lines name it).
WatchWork lineWork(const std::string& subject, int request);
// For channel 0 of a PWM chip: silenced, the period waited out, disabled,
// and unexported if unexport. lock is held until that is done.
WatchWork pwmWork(const std::string& channel, const std::string& unexportFile, int lock, bool unexport);

// The helper's command line after its name, for the program's pid:
//   1 PROGRAM line SUBJECT
//   1 PROGRAM pwm CHANNEL UNEXPORT_FILE unexport|keep
// 1 is the version of these words. helperWork reads them back into the work,
// keeping the descriptor keep; nullopt when they are not such words.
std::vector<std::string> helperArguments(pid_t program, const WatchWork& work);
struct HelperCall {
    pid_t program;
    WatchWork work;
};
std::optional<HelperCall> helperWork(const std::vector<std::string>& arguments, int keep);

// What the watcher and the program say to each other on the socket.
namespace watch_word {
constexpr char kUnexport = 'U';
constexpr char kKeepExported = 'K';
constexpr char kReady = 'R';
constexpr char kEnd = 'E';
}  // namespace watch_word

// Runs the watcher in this process: leaves the program's process group,
// says it is ready on alive, waits for the program's end (its word, the
// socket closing, or the program gone), does the work and exits. Between a
// fork and this only async-signal-safe calls are made, and so it is itself.
[[noreturn]] void watch(int alive, pid_t program, const WatchWork& work);

}  // namespace gpio
