// The watcher as a program of its own, started by the layer (guard/watcher.cpp)
// with its socket at descriptor 3 and what it keeps at 4; its words are
// those of helperArguments (guard/watch.hpp).
#include <cstdio>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "guard/watch.hpp"

namespace {

constexpr int kAlive = 3;
constexpr int kKeep = 4;

}  // namespace

int main(int argc, char** argv) {
    struct stat socket {};
    // argc is 0 where a kernel before 5.18 let the caller pass no arguments at all.
    const auto call = argc > 0 ? gpio::helperWork(std::vector<std::string>(argv + 1, argv + argc), kKeep)
                               : std::nullopt;
    if (call && ::fstat(kAlive, &socket) == 0 && S_ISSOCK(socket.st_mode))
        gpio::watch(kAlive, call->program, call->work);
    std::fprintf(stderr,
                 "usage: scalegpio-watch 1 PROGRAM line SUBJECT | 1 PROGRAM pwm CHANNEL UNEXPORT_FILE unexport|keep\n"
                 "(started by the GPIO layer with its socket at descriptor 3, not by hand)\n");
    return 2;
}
