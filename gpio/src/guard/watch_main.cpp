// The watcher as a program of its own, started by the layer (guard/watcher.cpp)
// with its socket at descriptor 3 and what it keeps at 4:
//   scalegpio-watch 1 PROGRAM line SUBJECT
//   scalegpio-watch 1 PROGRAM pwm CHANNEL UNEXPORT_FILE unexport|keep
// 1 is the version of these words, PROGRAM the pid of the program, its parent.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "guard/watch.hpp"

namespace {

constexpr int kAlive = 3;
constexpr int kKeep = 4;

int usage(const char* name) {
    std::fprintf(stderr,
                 "usage: %s 1 PROGRAM line SUBJECT | 1 PROGRAM pwm CHANNEL UNEXPORT_FILE unexport|keep\n"
                 "(started by the GPIO layer with its socket at descriptor 3, not by hand)\n",
                 name);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    struct stat socket {};
    if (argc < 5 || std::string(argv[1]) != "1" || ::fstat(kAlive, &socket) != 0 || !S_ISSOCK(socket.st_mode))
        return usage(argv[0]);
    char* end = nullptr;
    const long program = std::strtol(argv[2], &end, 10);
    if (*end != '\0' || program <= 0) return usage(argv[0]);
    const std::string kind = argv[3];
    if (kind == "line" && argc == 5) gpio::watch(kAlive, static_cast<pid_t>(program), gpio::lineWork(argv[4], kKeep));
    if (kind == "pwm" && argc == 7) {
        const std::string unexport = argv[6];
        if (unexport == "unexport" || unexport == "keep") {
            gpio::watch(kAlive, static_cast<pid_t>(program),
                        gpio::pwmWork(argv[4], argv[5], kKeep, unexport == "unexport"));
        }
    }
    return usage(argv[0]);
}
